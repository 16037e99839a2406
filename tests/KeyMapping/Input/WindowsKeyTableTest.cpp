/*
 * Checks the Windows key table in both directions: chosen rows pin names and Mac key codes by
 * hand, and a walk over the whole table compares each row with what the lookups return. Going from
 * a Windows key to its Mac key code and back must end at the same row.
 */
#include "qel/KeyMapping/Input/WindowsKeyTable.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace qel;

TEST(WindowsKeyTableTest, RowsBothWays)
{
    // Keys 0 and 300 show the fallback for keys without a name of their own: VK plus the number,
    // and no Mac key code.
    const struct {
        int windowsKey;
        const char* name;
        std::optional<quint16> macKeyCode;
    } table[] = {
        { 1, "鼠标左键", std::nullopt },
        { 6, "鼠标侧键2", std::nullopt },
        { 8, "Backspace", 51 },
        { 13, "Enter", 36 },
        { 32, "␣", 49 },
        { 40, "↓", 125 },
        { 46, "Delete", 117 },
        { 48, "0", 29 },
        { 57, "9", 25 },
        { 65, "A", 0 },
        { 87, "W", 13 },
        { 90, "Z", 6 },
        { 91, "Cmd", 55 },
        { 112, "F1", 122 },
        { 123, "F12", 111 },
        { 154, "滚轮下", std::nullopt },
        { 155, "滚轮上", std::nullopt },
        { 192, "`", 50 },
        { 220, "\\", 42 },
        { 222, "'", 39 },
        { 0, "VK0", std::nullopt },
        { 300, "VK300", std::nullopt },
    };
    for (const auto& row : table) {
        const WindowsKeyInfo info = windowsKeyInfo(row.windowsKey);
        EXPECT_EQ(info.displayName, QString::fromUtf8(row.name)) << row.windowsKey;
        EXPECT_EQ(info.macKeyCode, row.macKeyCode) << row.windowsKey;
        EXPECT_EQ(windowsKeyDisplayName(row.windowsKey), QString::fromUtf8(row.name)) << row.windowsKey;
        // This asks whether a code is present, not whether it is nonzero: A has Mac key code 0 and
        // must still lead back to 65.
        if (row.macKeyCode) {
            EXPECT_EQ(windowsKeyCode(*row.macKeyCode), row.windowsKey);
        }
    }
    // The right Command and right Shift keys, and no key at all.
    for (const quint16 macKeyCode : { 54, 60, 65535 })
        EXPECT_EQ(windowsKeyCode(macKeyCode), std::nullopt) << macKeyCode;
}

TEST(WindowsKeyTableTest, EveryRowHasANameAndAMacKeyLeadsBackToOneRow)
{
    const auto& table = windowsKeyTable();
    EXPECT_EQ(table.size(), 84u);
    QSet<quint16> macKeyCodes;
    for (const auto& [windowsKey, info] : table) {
        EXPECT_FALSE(info.displayName.trimmed().isEmpty()) << windowsKey;
        EXPECT_EQ(windowsKeyDisplayName(windowsKey), info.displayName) << windowsKey;
        if (info.macKeyCode) {
            // Two rows sharing a Mac key code would leave the reverse lookup able to return only
            // one of them.
            EXPECT_FALSE(macKeyCodes.contains(*info.macKeyCode)) << windowsKey;
            macKeyCodes.insert(*info.macKeyCode);
            EXPECT_EQ(windowsKeyCode(*info.macKeyCode), windowsKey);
        }
    }
    // 84 rows with 78 distinct codes leave six rows without a Mac key, so a new row changes the
    // first count and, if it has a code, this one too.
    EXPECT_EQ(macKeyCodes.size(), 78);
}
