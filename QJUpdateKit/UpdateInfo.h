#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace qel {

// One release that can be installed.
struct UpdateInfo {
    QString version;
    std::optional<qint64> build;
    QUrl downloadURL; // of the disk image; only https is downloaded
    std::optional<QString> sha256; // hexadecimal, any letter case
    bool isMandatory = false;
    std::optional<QString> releaseNotes;

    // A JSON object keyed by the field names; absent optional fields are left out.
    QByteArray encode() const;
    // "version", "downloadURL" and "isMandatory" are required.
    static std::variant<UpdateInfo, Error> decode(const QByteArray& json);

    bool operator==(const UpdateInfo& other) const = default;
};

} // namespace qel
