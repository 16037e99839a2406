#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <functional>
#include <optional>

#include <sys/stat.h>

// File trees of application bundles and unpacked images, seen as they are: links are never
// followed, and modes are the items' own.
namespace qel::FileTree {

// Whether anything, a dangling link included, lies at the path.
bool exists(const QString& path);
// The text a symbolic link holds, as written.
std::optional<QString> linkTarget(const QString& path);
// Calls `visit` for every item below the folder (not the folder itself), a folder before
// its contents, with the item's path relative to the folder; stops at the first error.
std::optional<Error> walk(const QString& folder,
    const std::function<std::optional<Error>(const QString& relative, const struct stat&)>& visit);
// Removes a file, a link (never its target) or a folder with everything in it, read-only
// folders included.
std::optional<Error> removeItem(const QString& path);
// Copies a file, link or folder tree to a path where nothing lies yet. Links are copied as
// links; modes are kept, with the owner's write permission added so that the copy can be
// replaced later. Any other kind of item fails the copy.
std::optional<Error> copyItem(const QString& source, const QString& destination);
// Moves an item by renaming it.
std::optional<Error> moveItem(const QString& source, const QString& destination);

// The SHA-256 of a file's contents as 64 lower-case hexadecimal digits; nothing when it cannot be read.
std::optional<QString> sha256(const QString& path);

// The error of a failed file operation on a path.
Error fileError(const QString& what, const QString& path, int code = 0);

} // namespace qel::FileTree
