#pragma once

#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace qel {

struct VideoQualityChoice {
    int tag; // the menu position
    QString title;
};

// The decisions behind the stream window's toolbar and its network-delay button, apart from
// any widget.
class StreamToolbarModel {
public:
    static inline const QString toolbarIdentifier = QStringLiteral("VideoPlayerToolbar");
    static inline const QString pinItemIdentifier = QStringLiteral("PinWindow");
    static inline const QString qualityItemIdentifier = QStringLiteral("QualitySelector");
    static inline const QString inputSyncItemIdentifier = QStringLiteral("InputSyncToggle");
    static inline const QString flexibleSpaceIdentifier = QStringLiteral("FlexibleSpace");

    // In menu order: "超清", "高清", "标清", "流畅".
    static const std::array<VideoQualityChoice, 4>& videoQualityChoices();
    // Chosen by the item's title, not its tag; a title outside the table streams p360.
    static CloudPhoneCommunicator::VideoQuality videoQuality(const QString& title);

    // The network delay (ms): its colour and the button's title. `windowFrameHeight` is the
    // window's outer height; a window of at most 420 shows the number without "ms".
    static int clampedRTT(int rtt);
    static QString pingColourHex(int rtt);
    static QString pingButtonTitle(int rtt, std::optional<double> windowFrameHeight);

    // The synchronisation switch of the window that leads a batch input synchronisation.
    struct InputSyncLook {
        QString title; // also the tooltip, the label and the image's description
        QString symbol; // "pause.fill" or "play.fill"
        QColor tint;
    };
    static InputSyncLook inputSyncLook(bool enabled);

    struct PinLook {
        QString imageName;
        std::optional<QColor> tint;
    };
    static PinLook pinLook(bool pinned);

    // The system accents the toolbar uses.
    static QColor systemOrange();
    static QColor systemGreen();
    static QColor systemBlue();
};

} // namespace qel
