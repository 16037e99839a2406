#pragma once

#include <QString>

namespace qel {

// The user's folders, all under the home: $HOME (the account database's home only when HOME is
// unset or empty), so that two logins of one account share one client.
class Paths {
public:
    static QString home();
    // The one documents folder: the XDG documents folder of user-dirs.dirs (often localized),
    // else home/Documents; made when missing.
    static QString documents();
    static QString downloads(); // the XDG download folder, else home/Downloads
    static QString dataHome(); // XDG data home ("Application Support")
    static QString applicationSupport(); // dataHome/<bundle identifier>: this application's own folder
    static QString configHome(); // XDG config home
    // Where sockets and locks go: $XDG_RUNTIME_DIR for the real home, else (and always for an
    // overridden home) a folder of the application's own, owner-only; made when missing.
    static QString runtime();

    // Tests point every folder into a temporary home; an empty path restores the real one.
    static void setHomeOverride(const QString& path);
    static QString homeOverride();
};

} // namespace qel
