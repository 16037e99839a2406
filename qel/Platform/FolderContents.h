#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <optional>

// The items inside a folder, handled as one: web content and plan packages are unpacked,
// copied and replaced this way.
namespace qel::FolderContents {

// Removes every item directly inside the folder; the folder itself stays.
std::optional<Error> clearDirectory(const QString& path);
// Copies the folder's items into the destination (made when missing), replacing what is there.
std::optional<Error> copyDirectoryContents(const QString& source, const QString& destination);
// Moves the folder's items into the destination by renaming them.
std::optional<Error> moveDirectoryContents(const QString& source, const QString& destination);
// The first symbolic link found under the folder, relative to it.
std::optional<QString> firstSymbolicLink(const QString& path);
// Whether an archive entry name could land outside the folder it is unpacked into.
bool escapesFolder(const QString& entryName);

} // namespace qel::FolderContents
