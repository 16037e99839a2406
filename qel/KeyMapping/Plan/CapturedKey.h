#pragma once

#include <QString>

#include <QtGlobal>

#include <optional>

namespace qel {

// The Mac key code of a key that has only a Windows key (a mouse button or the wheel).
inline constexpr quint16 noMacKeyCode = 65535;

// One key as an event delivers it.
struct CapturedKey {
    quint16 keyCode = noMacKeyCode;
    std::optional<int> windowsKey;
    QString displayName;
    bool operator==(const CapturedKey&) const = default;
};

} // namespace qel
