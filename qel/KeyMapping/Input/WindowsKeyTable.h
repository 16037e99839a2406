#pragma once

#include <QString>

#include <QtGlobal>

#include <map>
#include <optional>

namespace qel {

// One key of the table: the name shown for it and its Mac key code, which mouse buttons
// and the wheel do not have.
struct WindowsKeyInfo {
    QString displayName;
    std::optional<quint16> macKeyCode;
    bool operator==(const WindowsKeyInfo&) const = default;
};

// Plans name keys by Windows virtual-key codes (154 and 155 stand for the wheel); this
// table joins them to Mac key codes. Built once, never changed; safe on any thread.
const std::map<int, WindowsKeyInfo>& windowsKeyTable();

// The table's row; for a code it does not hold, "VK" and the code, without a Mac key code.
WindowsKeyInfo windowsKeyInfo(int windowsKey);
// The row's name trimmed; "VK" and the code when that is empty.
QString windowsKeyDisplayName(int windowsKey);
// The Windows code of the row with that Mac key code.
std::optional<int> windowsKeyCode(quint16 macKeyCode);

} // namespace qel
