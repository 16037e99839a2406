#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The store's file operations, each failing with the platform's error.
namespace qel::KeyMappingFiles {

Result<QByteArray> read(const QString& path);
// Replaces the file only once every byte is on disk.
std::optional<Error> writeAtomically(const QString& path, const QByteArray& data);
// Makes the folder with its parents; an existing folder is no error.
std::optional<Error> makeFolder(const QString& path);
bool isFile(const QString& path);

} // namespace qel::KeyMappingFiles
