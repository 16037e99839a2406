#pragma once

#include <QString>

namespace qel {

// Opens an application bundle as the desktop opens one: its executable, without arguments,
// in a session of its own and detached from this process.
class ApplicationOpener {
public:
    static bool open(const QString& bundlePath);
};

} // namespace qel
