#include "VUDevodi/internal/DeviceState.h"

#include <QFont>
#include <QPainter>
#include <QTime>
#include <QTransform>

// The simulated phone screen: the device id, a clock, the rotation, the current touches as
// dots and the text typed so far. Drawn at half the device's resolution. Called under `mutex`.
//
// A phone streams its screen in its own (portrait) frame whatever its rotation: a turned
// phone's picture arrives turned back by the rotation, and the player turns it upright.
QImage QJDevice::State::paintScreen() const
{
    const int quarterTurns = static_cast<int>(rotation);
    const bool landscape = quarterTurns % 2 == 1;
    // What the phone's user sees.
    const QSize upright = landscape ? QSize(640, 360) : QSize(360, 640);
    QImage image(upright, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x30, 0x48));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(22);
        painter.setFont(font);
        painter.drawText(
            QRect(0, 20, upright.width(), 30), Qt::AlignCenter, QStringLiteral("Device %1").arg(record.deviceID));
        painter.drawText(QRect(0, 60, upright.width(), 30), Qt::AlignCenter,
            QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
        painter.drawText(
            QRect(0, 100, upright.width(), 30), Qt::AlignCenter, QStringLiteral("rotation %1").arg(quarterTurns * 90));

        painter.setBrush(QColor(0xf0, 0xf0, 0xf0));
        painter.drawRoundedRect(QRect(20, 150, upright.width() - 40, 40), 6, 6);
        painter.setPen(Qt::black);
        painter.drawText(QRect(30, 150, upright.width() - 60, 40), Qt::AlignVCenter | Qt::AlignLeft, record.typedText);
    }
    // Clockwise by the rotation (Qt's y grows downwards), into the phone's own frame.
    if (quarterTurns != 0)
        image = image.transformed(QTransform().rotate(90.0 * quarterTurns));

    // Touches are in the phone's own frame too.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x60, 0x40));
    for (const QJTouchObc& touch : touches)
        painter.drawEllipse(QPointF(touch.x() * image.width(), touch.y() * image.height()), 12, 12);
    return image;
}
