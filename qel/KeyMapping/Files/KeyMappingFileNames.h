#pragma once

#include <QString>

#include <optional>

// How package and plan names become file names, and which names from outside may be
// used as one.
namespace qel {

// Every "/", "\", ":", line break, control or format character becomes one "_";
// nothing else changes.
QString sanitizedFileName(const QString& text);
// The text without its last path component's extension: the last "." and what follows,
// when that dot neither starts the component nor ends the text.
QString deletingPathExtension(const QString& text);
// The path of `name` inside `folder`, when the name is exactly one path component (no
// "/", "\" or NUL, not "." or "..", not empty) and, links resolved, stays inside the folder.
std::optional<QString> fileInFolder(const QString& folder, const QString& name);

} // namespace qel
