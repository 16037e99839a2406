/*
 * Writes a slot as a control name and reads it back.
 */
#include "qel/KeyMapping/Plan/KeyMappingSlot.h"

namespace qel {

QString mappingIDText(const QUuid& mappingID)
{
    // QUuid writes lower-case digits, hence the conversion.
    return mappingID.toString(QUuid::WithoutBraces).toUpper();
}

QString KeyMappingSlot::controlIdentifier() const
{
    const QString idText = mappingIDText(mappingID);
    return direction ? idText + QLatin1Char('|') + rawValue(*direction) : idText;
}

std::optional<KeyMappingSlot> KeyMappingSlot::fromControlIdentifier(const QString& identifier)
{
    const qsizetype bar = identifier.indexOf(QLatin1Char('|'));
    const QUuid id = QUuid::fromString(bar < 0 ? identifier : identifier.left(bar));
    if (id.isNull())
        return std::nullopt;
    // Everything after the first bar is looked up as one word, so an id followed by "|up|x" names
    // no direction and gives a tap slot.
    return KeyMappingSlot { id, bar < 0 ? std::nullopt : keyMappingDirectionFromRawValue(identifier.mid(bar + 1)) };
}

} // namespace qel
