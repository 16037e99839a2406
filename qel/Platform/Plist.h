#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace qel {

// Reads XML property lists: dict, array, string, integer, real, true, false, data, date.
class Plist {
public:
    static std::optional<QVariantMap> readFile(const QString& path);
    static std::optional<QVariant> parse(const QByteArray& xml);
};

} // namespace qel
