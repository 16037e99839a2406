#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace qel {

// How a batch of stream windows is tiled, as the web interface stores it (JSON object text
// in the setting "frontend-arrange-cloundphone", keys named as the fields).
struct CloudPhoneWindowArrangement {
    qint64 eachRowSize = 5; // windows per row
    bool autoSize = true; // tile the batch, each window sized to its cell
    bool notAllowExceScreen = true; // limit each window's height to its cell too
    bool showAtMainWindow = true; // lay out on the primary screen, else on the first window's screen

    bool operator==(const CloudPhoneWindowArrangement&) const = default;
};

// The setting text decoded strictly (all four keys, exact types); the defaults when the text
// is absent, undecodable or names fewer than one window per row.
CloudPhoneWindowArrangement parseArrangement(const std::optional<QString>& json);

} // namespace qel
