/*
 * Joins Windows key codes to display names and Mac key codes, in both directions. One ordered map
 * is the source, filled from literal rows and three runs of consecutive codes. Two vectors are
 * derived from it on first use, one indexed by Mac code and one by Windows code, so that a key
 * event costs an index read instead of a tree search. A Windows code without a row is still given
 * a name, "VK" and its number, while an unknown Mac code yields none.
 */
#include "qel/KeyMapping/Input/WindowsKeyTable.h"

#include <vector>

namespace qel {

namespace {

std::map<int, WindowsKeyInfo> buildTable()
{
    std::map<int, WindowsKeyInfo> table = {
        { 1, { QStringLiteral("鼠标左键"), std::nullopt } },
        { 2, { QStringLiteral("鼠标右键"), std::nullopt } },
        { 5, { QStringLiteral("鼠标侧键1"), std::nullopt } },
        { 6, { QStringLiteral("鼠标侧键2"), std::nullopt } },
        { 8, { QStringLiteral("Backspace"), 51 } },
        { 9, { QStringLiteral("Tab"), 48 } },
        { 13, { QStringLiteral("Enter"), 36 } },
        { 16, { QStringLiteral("Shift"), 56 } },
        { 17, { QStringLiteral("Ctrl"), 59 } },
        { 18, { QStringLiteral("Alt"), 58 } },
        { 20, { QStringLiteral("Caps"), 57 } },
        { 27, { QStringLiteral("Esc"), 53 } },
        { 32, { QStringLiteral("␣"), 49 } },
        { 33, { QStringLiteral("PageUp"), 116 } },
        { 34, { QStringLiteral("PageDown"), 121 } },
        { 35, { QStringLiteral("End"), 119 } },
        { 36, { QStringLiteral("Home"), 115 } },
        { 37, { QStringLiteral("←"), 123 } },
        { 38, { QStringLiteral("↑"), 126 } },
        { 39, { QStringLiteral("→"), 124 } },
        { 40, { QStringLiteral("↓"), 125 } },
        { 46, { QStringLiteral("Delete"), 117 } },
        { 91, { QStringLiteral("Cmd"), 55 } },
        { 154, { QStringLiteral("滚轮下"), std::nullopt } },
        { 155, { QStringLiteral("滚轮上"), std::nullopt } },
        { 186, { QStringLiteral(";"), 41 } },
        { 187, { QStringLiteral("="), 24 } },
        { 188, { QStringLiteral(","), 43 } },
        { 189, { QStringLiteral("-"), 27 } },
        { 190, { QStringLiteral("."), 47 } },
        { 191, { QStringLiteral("/"), 44 } },
        { 192, { QStringLiteral("`"), 50 } },
        { 219, { QStringLiteral("["), 33 } },
        { 220, { QStringLiteral("\\"), 42 } },
        { 221, { QStringLiteral("]"), 30 } },
        { 222, { QStringLiteral("'"), 39 } },
    };
    // Position i belongs to digit i, so the order must stay 0 to 9: i = 1 makes Windows code 49,
    // "1", with Mac code 18. The Mac codes follow no run, hence the list.
    constexpr quint16 digits[] = { 29, 18, 19, 20, 21, 23, 22, 26, 28, 25 };
    for (int i = 0; i < 10; ++i)
        table.emplace(48 + i, WindowsKeyInfo { QString::number(i), digits[i] });
    // In order A to Z: i = 3 makes code 68, "D", with Mac code 2. A's Mac code is 0, a real key,
    // so 0 can't stand for a missing Mac code in a row.
    constexpr quint16 letters[]
        = { 0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6 };
    for (int i = 0; i < 26; ++i)
        table.emplace(65 + i, WindowsKeyInfo { QString(QChar(u'A' + i)), letters[i] });
    // F1 to F12 from code 112 on: i = 4 makes 116, "F5", with Mac code 96.
    constexpr quint16 functionKeys[] = { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111 };
    for (int i = 0; i < 12; ++i)
        table.emplace(112 + i, WindowsKeyInfo { QStringLiteral("F%1").arg(i + 1), functionKeys[i] });
    return table;
}

// Mac key code -> Windows code, read in place by every key event (0 for none: no row has it).
const std::vector<int>& macKeyIndex()
{
    static const std::vector<int> index = [] {
        std::vector<int> byMacKey;
        for (const auto& [windowsKey, info] : windowsKeyTable()) {
            // Tests whether a code is present, not its value, so A's code 0 is kept and only the
            // mouse and wheel rows are passed over.
            if (!info.macKeyCode)
                continue;
            // Grows to the highest Mac code met, filling the gaps with 0. With these rows the
            // highest is 126, which leaves 127 entries.
            if (*info.macKeyCode >= byMacKey.size())
                byMacKey.resize(size_t(*info.macKeyCode) + 1, 0);
            // The last row of a key code, as the index always took it.
            byMacKey[*info.macKeyCode] = windowsKey;
        }
        return byMacKey;
    }();
    return index;
}

} // namespace

const std::map<int, WindowsKeyInfo>& windowsKeyTable()
{
    // Made on the first call, which C++ guards against concurrent callers; the reference stays
    // valid for the rest of the run.
    static const std::map<int, WindowsKeyInfo> table = buildTable();
    return table;
}

WindowsKeyInfo windowsKeyInfo(int windowsKey)
{
    const auto& table = windowsKeyTable();
    if (const auto found = table.find(windowsKey); found != table.end())
        return found->second;
    return { QStringLiteral("VK%1").arg(windowsKey), std::nullopt };
}

QString windowsKeyDisplayName(int windowsKey)
{
    // Every key press names its key: the table's names are made once, read in place by code
    // (empty for a code no row names).
    static const std::vector<QString> names = [] {
        // The map is ordered, so its last key is the highest: 222 gives 223 entries. This relies
        // on the table not being empty.
        std::vector<QString> byKey(size_t(windowsKeyTable().rbegin()->first) + 1);
        for (const auto& [key, info] : windowsKeyTable())
            byKey[size_t(key)] = info.displayName.trimmed();
        return byKey;
    }();
    // Code 7 lies in a gap and 300 past the end, so they become "VK7" and "VK300".
    if (windowsKey >= 0 && size_t(windowsKey) < names.size() && !names[size_t(windowsKey)].isEmpty())
        return names[size_t(windowsKey)];
    return QStringLiteral("VK%1").arg(windowsKey);
}

std::optional<int> windowsKeyCode(quint16 macKeyCode)
{
    const std::vector<int>& index = macKeyIndex();
    // The size test must come before the read: 127 is past the end. Mac code 10 is within it but
    // has no row, so it holds 0 and gives none as well.
    if (macKeyCode >= index.size() || index[macKeyCode] == 0)
        return std::nullopt;
    return index[macKeyCode];
}

} // namespace qel
