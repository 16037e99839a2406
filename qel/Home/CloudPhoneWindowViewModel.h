#pragma once

#include <QString>

namespace qel {

// The view state of one stream window. Main thread only.
struct CloudPhoneWindowViewModel {
    double currentAspectRatio = 0.5625; // width ÷ height of the video area
    double currentRotation = 0; // the phone's screen rotation in degrees (0, 90, 180 or −90)
    bool isLandscape = false;
    bool isPinned = false;
    // Set apart from the stream's starting quality (p480, "标清"): the two are independent.
    QString currentQuality = QStringLiteral("高清");
    int currentRTT = 0; // last network delay in milliseconds, 0...999
};

} // namespace qel
