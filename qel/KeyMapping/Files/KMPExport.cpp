/*
 * Words an omission as one line of Chinese for the user, chosen by its reason and, for a key
 * without a Windows key, by whether a direction or a tap item loses it.
 */
#include "qel/KeyMapping/Files/KMPExport.h"

namespace qel {

QString KMPOmission::description() const
{
    switch (reason) {
    case Reason::noKey:
        return QStringLiteral("一个点击未设置按键，不会保存");
    case Reason::noWindowsKey:
        if (direction)
            return directionCharacter(*direction)
                + QStringLiteral("方向的按键 %1 无法写入方案文件，不会保存").arg(keyName);
        return QStringLiteral("点击按键 %1 无法写入方案文件，不会保存").arg(keyName);
    case Reason::secondDirectionKey:
        return directionCharacter(direction.value_or(KeyMappingDirection::up))
            + QStringLiteral("方向的组合键 %1 只能保存第一个键").arg(keyName);
    }
    return {};
}

} // namespace qel
