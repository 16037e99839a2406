#pragma once

#include <QString>

namespace qel {

// The user's folders. The home comes from the account database, never from $HOME,
// so that a changed environment cannot redirect the client's files.
class Paths {
public:
    static QString home();
    static QString documents(); // home/Documents
    static QString downloads(); // XDG download folder, else home/Downloads
    static QString dataHome(); // XDG data home ("Application Support")
    static QString applicationSupport(); // dataHome/<bundle identifier>: this application's own folder
    static QString configHome(); // XDG config home

    // Tests point every folder into a temporary home; an empty path restores the real one.
    static void setHomeOverride(const QString& path);
    static QString homeOverride();
};

} // namespace qel
