#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <optional>

// Replacing an application bundle so that a complete one stays wherever the replacement is
// interrupted (a crash, a logout, power loss): the new bundle is copied beside the old one as
// "<bundle>.new" and synced, the two folders are exchanged in one step, and the old one is
// removed. Where the file system cannot exchange folders, the old one is moved aside as
// "<bundle>.backup" and kept until the new one is in place.
namespace qel::BundleSwap {

// Puts a copy of the bundle at `source` in place of the one at `target` (or where none lies
// yet). On failure the old bundle is in its place and nothing of the copy stays.
std::optional<Error> replace(const QString& source, const QString& target);
// Finishes or undoes an interrupted replacement of `bundle`: a "<bundle>.new" or
// "<bundle>.backup" left beside a complete bundle is removed; a missing or incomplete bundle
// beside a complete backup is restored from it. Nothing to do costs two file look-ups.
void repair(const QString& bundle);

} // namespace qel::BundleSwap
