#include "VUDevodi/internal/DeviceState.h"

#include <QFont>
#include <QPainter>
#include <QTime>

// The simulated phone screen: the device id, a clock, the rotation, the current touches as
// dots and the text typed so far. Drawn at half the device's resolution. Called under `mutex`.
QImage QJDevice::State::paintScreen() const
{
    const bool landscape = rotation == QJRotationObc::rotation90 || rotation == QJRotationObc::rotation270;
    const QSize size = landscape ? QSize(640, 360) : QSize(360, 640);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x30, 0x48));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    const int angle = static_cast<int>(rotation) * 90;
    painter.drawText(QRect(0, 20, size.width(), 30), Qt::AlignCenter, QStringLiteral("Device %1").arg(record.deviceID));
    painter.drawText(
        QRect(0, 60, size.width(), 30), Qt::AlignCenter, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    painter.drawText(QRect(0, 100, size.width(), 30), Qt::AlignCenter, QStringLiteral("rotation %1").arg(angle));

    painter.setBrush(QColor(0xf0, 0xf0, 0xf0));
    painter.drawRoundedRect(QRect(20, 150, size.width() - 40, 40), 6, 6);
    painter.setPen(Qt::black);
    painter.drawText(QRect(30, 150, size.width() - 60, 40), Qt::AlignVCenter | Qt::AlignLeft, record.typedText);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x60, 0x40));
    for (const QJTouchObc& touch : touches)
        painter.drawEllipse(QPointF(touch.x() * size.width(), touch.y() * size.height()), 12, 12);
    return image;
}
