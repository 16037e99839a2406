#pragma once

namespace qel::test {

// Prepares Qt for tests and benchmarks before the application object exists: no display
// ("offscreen" unless one is chosen), the web engine without GPU and, when running as
// root, without its sandbox (which cannot start as root).
void prepareQtTestEnvironment();

} // namespace qel::test
