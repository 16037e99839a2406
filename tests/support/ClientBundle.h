#pragma once

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>

namespace qel::test {

// Copies of the built application that a test starts as a real client process.

// Copies the built application folder, modes and links kept, to `destination`.
bool copyBuiltBundle(const QString& destination);
// Sets string values in a bundle's Info.plist: an existing key's value is replaced, a new key added.
bool setInfoPlistStrings(const QString& bundlePath, const QList<QPair<QString, QString>>& entries);
// The test-only keys of an offline start: the client's home is `home`, and the version check and
// the default web package go to a loopback port where connections are refused.
QList<QPair<QString, QString>> offlineStartKeys(const QString& home);
// The environment of a client started by a test: no display, no GPU, no sandbox for root, and
// the web engine's own teardown report tolerated under AddressSanitizer.
QProcessEnvironment clientEnvironment();

// Every process below `pid`, found through the parent ids in /proc.
QList<qint64> descendants(qint64 pid);
// Whether the process exists and has not exited (a zombie has).
bool isRunning(qint64 pid);
// The processes whose executable is the file at `path`.
QList<qint64> processesRunning(const QString& executablePath);

} // namespace qel::test
