#pragma once

#include <QString>

namespace qel {

// The update folder: the data folder, the running application's bundle identifier (or
// "rod_ariroda_ve" when it has none) and "Updates". It is not created here.
QString updatesDirectory();
// Whether the path names an item directly inside the update folder: the only places
// that the update machinery deletes.
bool isDirectlyInside(const QString& path, const QString& updatesDirectory);
// A new UUID in its standard upper-case text form, for the names of update files.
QString newUpdateFileUUID();

} // namespace qel
