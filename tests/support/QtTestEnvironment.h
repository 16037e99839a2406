#pragma once

#include <QString>

namespace qel::test {

// Gives the process a home of its own: HOME, the XDG folders and the client's Paths point
// into a temporary folder that goes when the process ends, so that nothing a test or a
// benchmark writes (Qt's own settings included) reaches the user's real home. Call it first
// in main(), before the application object exists: Qt reads these folders once.
void useTemporaryHome();
// The folder that useTemporaryHome() made; empty before.
QString processHome();

// Prepares Qt for tests and benchmarks before the application object exists: a home of the
// process's own, no display ("offscreen" unless one is chosen), the web engine without GPU
// and, when running as root, without its sandbox (which cannot start as root).
void prepareQtTestEnvironment();

} // namespace qel::test
