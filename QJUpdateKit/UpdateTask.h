#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace qel {

// The task file that the running application writes for the update helper.
struct UpdateTask {
    QString sourceAppPath; // the new application inside the mounted image
    QString targetAppPath; // the running application's bundle, to be replaced
    QString mountedVolumePath; // detached by the helper after the copy
    QString packagePath; // the downloaded image, deleted by the helper after success
    QString targetVersion; // the version being installed; the helper does not use it

    // One compact JSON object with the five members.
    QByteArray encode() const;
    // Every member is required.
    static std::variant<UpdateTask, Error> decode(const QByteArray& json);

    bool operator==(const UpdateTask& other) const = default;
};

} // namespace qel
