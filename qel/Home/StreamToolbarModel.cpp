/*
 * Turns the state of the toolbar and the delay button into titles, colours and image names,
 * without keeping any state between calls. The quality titles serve as keys as well as labels:
 * videoQuality compares against the strings that videoQualityChoices lists, so both must change
 * together.
 */
#include "qel/Home/StreamToolbarModel.h"

#include <algorithm>

namespace qel {

const std::array<VideoQualityChoice, 4>& StreamToolbarModel::videoQualityChoices()
{
    static const std::array<VideoQualityChoice, 4> choices { {
        { 0, QStringLiteral("超清") },
        { 1, QStringLiteral("高清") },
        { 2, QStringLiteral("标清") },
        { 3, QStringLiteral("流畅") },
    } };
    return choices;
}

CloudPhoneCommunicator::VideoQuality StreamToolbarModel::videoQuality(const QString& title)
{
    if (title == QStringLiteral("标清"))
        return CloudPhoneCommunicator::VideoQuality::p480;
    if (title == QStringLiteral("高清"))
        return CloudPhoneCommunicator::VideoQuality::p720;
    if (title == QStringLiteral("超清"))
        return CloudPhoneCommunicator::VideoQuality::p1080;
    // "流畅" has no branch of its own and arrives here together with unknown titles.
    return CloudPhoneCommunicator::VideoQuality::p360;
}

// For example, -5 becomes 0 and 1500 becomes 999, so the title never needs more than three digits.
int StreamToolbarModel::clampedRTT(int rtt)
{
    return std::clamp(rtt, 0, 999);
}

QString StreamToolbarModel::pingColourHex(int rtt)
{
    const int delay = clampedRTT(rtt);
    // Both limits belong to the slower band: 199 still gets the first colour, 200 the second and
    // 400 the third.
    if (delay < 200)
        return QStringLiteral("#37C98C");
    if (delay < 400)
        return QStringLiteral("#FE9800");
    return QStringLiteral("#FE3D00");
}

QString StreamToolbarModel::pingButtonTitle(int rtt, std::optional<double> windowFrameHeight)
{
    const QString number = QString::number(clampedRTT(rtt));
    // An unknown height counts as tall: a delay of 85 reads "85" at height 420, but "85ms" at 421
    // or without a height.
    const bool shortWindow = windowFrameHeight && *windowFrameHeight <= 420;
    return shortWindow ? number : number + QStringLiteral("ms");
}

StreamToolbarModel::InputSyncLook StreamToolbarModel::inputSyncLook(bool enabled)
{
    if (enabled)
        return { QStringLiteral("暂停同步"), QStringLiteral("pause.fill"), systemOrange() };
    return { QStringLiteral("启动同步"), QStringLiteral("play.fill"), systemGreen() };
}

StreamToolbarModel::PinLook StreamToolbarModel::pinLook(bool pinned)
{
    if (pinned)
        return { QStringLiteral("pin_selected"), systemBlue() };
    return { QStringLiteral("pin_normal"), std::nullopt };
}

QColor StreamToolbarModel::systemOrange()
{
    return QColor(0xFF, 0x95, 0x00);
}

QColor StreamToolbarModel::systemGreen()
{
    return QColor(0x34, 0xC7, 0x59);
}

QColor StreamToolbarModel::systemBlue()
{
    return QColor(0x00, 0x7A, 0xFF);
}

} // namespace qel
