#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <optional>

namespace qel {

// The update folder: the data folder, the running application's bundle identifier (or
// "rod_ariroda_ve" when it has none) and "Updates". It is not created here.
QString updatesDirectory();
// Whether the path names an item directly inside the update folder: the only places
// that the update machinery deletes.
bool isDirectlyInside(const QString& path, const QString& updatesDirectory);
// The note that a helper run whose swap failed leaves for the restored client.
QString updateFailureNotePath(const QString& updatesDirectory);
// A new UUID in its standard upper-case text form, for the names of update files.
QString newUpdateFileUUID();
// Moves a finished download to its place in the update folder, which is made when missing; a
// download that cannot be moved there is removed, and so is what a failed move left there.
std::optional<Error> moveDownload(const QString& download, const QString& destination, const QString& updatesDirectory);

} // namespace qel
