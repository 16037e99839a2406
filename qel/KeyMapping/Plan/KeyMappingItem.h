#pragma once

#include "qel/KeyMapping/Plan/KeyMappingKeyBinding.h"
#include "qel/KeyMapping/Plan/KeyMappingType.h"
#include "qel/Platform/Error.h"

#include <QJsonObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace qel {

// The name of a key that is not set yet.
inline const QString unsetKeyDisplayName = QStringLiteral("未设置");
inline constexpr double defaultMoveRadius = 0.12;
// The title of a move direction without a binding: W, A, S or D.
QString defaultMoveKeyTitle(KeyMappingDirection direction);

// One mapping: a tap on one key or two, or a move touch pushed by up to four direction
// keys, at a normalized point of the device screen. Keys are set on tap items and on
// bindings only; a move item's own key fields stay absent.
class KeyMappingItem {
public:
    // A new item with a random id and no keys; a move item gets the W, A, S, D bindings
    // and the default radius.
    KeyMappingItem(KeyMappingType type, QPointF normalizedPoint);

    const QUuid& id() const { return id_; }
    // The id as text (upper case, no braces): how files and markers name the item.
    QString idText() const;

    KeyMappingType type;
    std::optional<quint16> keyCode;
    std::optional<int> windowsKey;
    std::optional<int> secondWindowsKey;
    QString keyDisplayName = unsetKeyDisplayName;
    std::optional<QString> actionDescription;
    KeyMappingDirectionBindings directionBindings;
    std::optional<double> moveRadius;
    QPointF normalizedPoint;

    // Every field, points and radii compared exactly.
    bool operator==(const KeyMappingItem& other) const;

    // The first key's name (or "未设置"), and "+" and the second key's name when there is one.
    QString tapKeyTitle() const;
    // All four directions: the binding's name, else W, A, S or D.
    std::map<KeyMappingDirection, QString> moveKeyTitles() const;
    // A move item's four direction names joined (WASD by default); the tap title otherwise.
    QString displayTitle() const;
    QSet<QString> keyIdentities() const;

    QJsonObject toJson() const;
    static Result<KeyMappingItem> fromJson(const QJsonValue& value);

private:
    KeyMappingItem(const QUuid& id, KeyMappingType type, QPointF normalizedPoint);

    QUuid id_;
};

} // namespace qel
