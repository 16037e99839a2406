#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <cerrno>
#include <functional>
#include <optional>

#include <sys/stat.h>

// File trees (application bundles, unpacked images and packages) seen as they are: links are
// never followed, and modes are the items' own.
namespace qel::FileTree {

// Whether anything, a dangling link included, lies at the path.
bool exists(const QString& path);
// Whether a folder itself lies at the path, not a link to one.
bool isFolder(const QString& path);
// The text a symbolic link holds, as written.
std::optional<QString> linkTarget(const QString& path);
// Whether the link leads to a place inside the folder, as the kernel resolves it (through
// other links too) or, when it dangles, as written. An absolute target never counts as inside.
bool linkStaysInside(const QString& linkPath, const QString& folder);
// Calls `visit` for every item below the folder (not the folder itself), a folder before
// its contents, with the item's path relative to the folder; stops at the first error.
std::optional<Error> walk(const QString& folder,
    const std::function<std::optional<Error>(const QString& relative, const struct stat&)>& visit);
// Removes a file, a link (never its target) or a folder with everything in it, read-only
// folders included.
std::optional<Error> removeItem(const QString& path);
// Copies a file, link or folder tree to a path where nothing lies yet. Links are copied as
// links; modes are kept, with the owner's write permission added so that the copy can be
// replaced later. Any other kind of item fails the copy. What a failed copy made stays.
std::optional<Error> copyItem(const QString& source, const QString& destination);
// Moves an item by renaming it.
std::optional<Error> moveItem(const QString& source, const QString& destination);
// Moves a file, also to another file system (a copy, then the original is removed); a copy
// that fails leaves nothing at the destination.
std::optional<Error> moveFile(const QString& source, const QString& destination);

// Writes all the bytes to an open file, however the kernel splits them; false, with errno
// set, when a write fails.
bool writeAll(int fd, const QByteArray& bytes);

// The SHA-256 of a file's contents as 64 lower-case hexadecimal digits; nothing when it cannot be read.
std::optional<QString> sha256(const QString& path);

// The error of a failed file operation on a path.
Error fileError(const QString& what, const QString& path, int code = 0);
// The error of a failed system call on a path, with the system's text; a full file system
// is diskFullError() of the folder that the path lies in.
Error systemError(const QString& what, const QString& path, int code = errno);
// "磁盘空间不足：" and the folder.
Error diskFullError(const QString& folder);

} // namespace qel::FileTree
