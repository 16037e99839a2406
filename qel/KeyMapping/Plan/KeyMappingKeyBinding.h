#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/Platform/Error.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace qel {

// The key, or two-key combination, of one direction of a move mapping.
struct KeyMappingKeyBinding {
    std::optional<quint16> keyCode;
    std::optional<int> windowsKey;
    std::optional<quint16> secondKeyCode;
    std::optional<int> secondWindowsKey;
    QString displayName;

    bool operator==(const KeyMappingKeyBinding&) const = default;
    QSet<QString> keyIdentities() const;

    QJsonObject toJson() const;
    static Result<KeyMappingKeyBinding> fromJson(const QJsonValue& value);
};

using KeyMappingDirectionBindings = std::map<KeyMappingDirection, KeyMappingKeyBinding>;

// W, A, S and D, the bindings of a new move mapping.
const KeyMappingDirectionBindings& defaultDirectionBindings();

} // namespace qel
