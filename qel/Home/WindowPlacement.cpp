/*
 * Computes where a new stream window goes, and turns saved frames into setting texts and back. The
 * rules work only on the rectangles handed in: mode() picks a rule from the setting's text, and
 * place() applies it and tells whether the frame is to be saved. In these rectangles y grows
 * upwards, so y() is the lower edge and y() + height() the upper one, whatever moveTop() suggests.
 * The frame store works on integer Qt geometry instead, one setting per device.
 */
#include "qel/Home/WindowPlacement.h"

#include <QStringList>

#include <algorithm>

namespace qel {

namespace WindowPlacementRules {

WindowPlacementMode mode(const std::optional<QString>& setting)
{
    const QString value = setting.value_or(QStringLiteral("on")).toLower();
    if (value == QLatin1String("off"))
        return WindowPlacementMode::cascade;
    if (value == QLatin1String("remember"))
        return WindowPlacementMode::remember;
    return WindowPlacementMode::centre;
}

QRectF centred(QSizeF frameSize, const QRectF& area)
{
    return constrainedToArea(
        { area.x() + (area.width() - frameSize.width()) / 2, area.y() + (area.height() - frameSize.height()) / 2,
            frameSize.width(), frameSize.height() },
        area);
}

// The height is cut first, so that both vertical edges can fit. The left edge is checked last and
// therefore wins: in an area from 0 to 1000, a frame 1200 wide is moved to -200 by the right-hand
// check, then back to 0.
QRectF constrainedToArea(const QRectF& frame, const QRectF& area)
{
    QRectF result = frame;
    result.setHeight(std::min(frame.height(), area.height()));
    const double areaTop = area.y() + area.height();
    if (result.y() + result.height() > areaTop)
        result.moveTop(areaTop - result.height());
    if (result.y() < area.y())
        result.moveTop(area.y());
    const double areaRight = area.x() + area.width();
    if (result.x() + result.width() > areaRight)
        result.moveLeft(areaRight - result.width());
    if (result.x() < area.x())
        result.moveLeft(area.x());
    return result;
}

WindowPlacement place(WindowPlacementMode mode, const WindowPlacementInput& input)
{
    switch (mode) {
    case WindowPlacementMode::cascade: {
        if (!input.referenceFrame)
            return { centred(input.frameSize, input.centringArea), false };
        // A reference at (100, 500) gives (136, 444): right and down, since y grows upwards. The
        // offset applies to the lower left corners, so windows of different heights do not have
        // their title bars 56 apart.
        const QRectF candidate(input.referenceFrame->x() + cascadeOffsetX, input.referenceFrame->y() + cascadeOffsetY,
            input.frameSize.width(), input.frameSize.height());
        if (!input.referenceScreenArea)
            return { candidate, false };
        return { constrainedToArea(candidate, *input.referenceScreenArea), false };
    }
    case WindowPlacementMode::remember: {
        if (input.savedFrame) {
            const QRectF saved = *input.savedFrame;
            // Any overlap with one screen is enough, and the saved frame is then returned
            // unchanged, even if part of it lies outside.
            const bool onScreen = std::any_of(input.screenAreas.begin(), input.screenAreas.end(),
                [&](const QRectF& area) { return area.intersects(saved); });
            // A frame on a screen that is gone is centred, keeping its restored size.
            return { onScreen ? saved : centred(saved.size(), input.centringArea), true };
        }
        return { centred(input.frameSize, input.centringArea), true };
    }
    case WindowPlacementMode::centre:
        break;
    }
    return { centred(input.frameSize, input.centringArea), false };
}

} // namespace WindowPlacementRules

namespace WindowFrameStore {

QString settingKey(int deviceID)
{
    return QStringLiteral("cloudphone-window-%1").arg(deviceID);
}

QString format(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> parse(const QString& text)
{
    // Empty parts are kept, so a doubled blank yields five parts and the text is refused. Negative
    // coordinates, as on a screen left of the main one, are read normally.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

void save(SettingsManager& settings, int deviceID, const QRect& frame)
{
    settings.set(format(frame), settingKey(deviceID));
}

std::optional<QRect> load(const SettingsManager& settings, int deviceID)
{
    const std::optional<QString> text = settings.string(settingKey(deviceID));
    if (!text)
        return std::nullopt;
    return parse(*text);
}

} // namespace WindowFrameStore

} // namespace qel
