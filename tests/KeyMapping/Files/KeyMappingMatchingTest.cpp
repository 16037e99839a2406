/*
 * Checks which index entries apply to a package name and in what order they come back. Both tests
 * build entries in memory, send them through matchedFiles to matchIndexEntries and compare
 * results, so nothing on disk is involved. The first test varies the pattern of a single entry;
 * the second keeps the package name and varies priority, pattern and file name.
 */
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace qel;

namespace {

KMPIndexEntry entry(const QString& pattern, const QString& fileName, std::optional<int> priority = std::nullopt)
{
    KMPIndexEntry e;
    e.packageNamePattern = pattern;
    e.fileName = fileName;
    e.priority = priority;
    return e;
}

QStringList matchedFiles(const QString& packageName, const QList<KMPIndexEntry>& entries)
{
    // A list keeps order and repeats, and the order test relies on both.
    QStringList files;
    for (const KMPIndexEntry& e : KeyMappingConfigManager::matchIndexEntries(packageName, entries))
        files << e.fileName;
    return files;
}

} // namespace

TEST(KeyMappingMatchingTest, Selection)
{
    // Parts between bars stand on their own: "com\.a\.game|x(" still matches although its second
    // part does not compile. Blanks around a part are dropped and empty parts match nothing.
    const struct {
        const char* pattern;
        const char* packageName;
        bool matches;
    } table[] = {
        { "com.a.game|com.b.game", "com.b.game", true },
        { "  com.c.game | com.b.game |", "com.b.game", true },
        { "||", "com.b.game", false },
        { "com\\.a\\..*", "com.a.game", true },
        { "com\\.a\\..*", "com.ab", false },
        { "com.a.game", "comXaXgame", true }, // the dots are wildcards
        { "com.a.game(", "com.a.game(", true }, // does not compile: only the exact name
        { "com.a.game(", "com.a.game", false },
        { "game", "com.a.game", false }, // the whole name or nothing
        { "com.a", "com.a.game", false },
        { "com.a.game", "com.a.gamex", false },
        { "com.a.gam.", "com.a.gam", false },
        { "com.a.gam.", "com.a.gamé", true }, // a wildcard is one character, also beyond ASCII
        { "com.a.gam.", "com.a.gam😀", true },
        { "Com.A.Game", "com.a.game", false },
        { "com\\.a\\.game|x(", "com.a.game", true },
        { "game\\.demo(\\.[a-z]+)?", "game.demo.hd", true },
        { "game\\.demo(\\.[a-z]+)?", "game.demo.HD", false },
    };
    for (const auto& row : table) {
        const QStringList files = matchedFiles(row.packageName, { entry(row.pattern, "p.kmp") });
        EXPECT_EQ(files.size(), row.matches ? 1 : 0) << row.pattern << " / " << row.packageName;
    }
    EXPECT_TRUE(matchedFiles("com.a.game", {}).isEmpty());
}

TEST(KeyMappingMatchingTest, Order)
{
    // none.kmp has the highest priority but must not appear, as its pattern does not match. The
    // identical e.kmp entries must both stay. At equal priority d.kmp, with a pattern of 24
    // characters, beats e.kmp with 10. Comparing UTF-16 units would put the emoji (first unit
    // 0xD83D) before U+FF21; code points put it after.
    const QList<KMPIndexEntry> entries = {
        entry("com.x.*", "c.kmp"),
        entry("com.x.game|com.x.game.hd", "d.kmp"),
        entry("com.y.game", "none.kmp", 99),
        entry("com.x.*", "b.kmp", 5),
        entry("com.x.*", "a.kmp"),
        entry("com.x.ga.*", "e.kmp", 0),
        entry("com.x.ga.*", "e.kmp", 0),
        entry("com.x.gam.", "z.kmp", -1),
        entry("com.x.*", "é.kmp"),
        entry("com.x.*", "😀.kmp"),
        entry("com.x.*", "\uFF21.kmp"),
    };
    // Priority first (absent = 0), then the longer pattern, then the file name in code-point order.
    EXPECT_EQ(matchedFiles("com.x.game", entries),
        (QStringList {
            "b.kmp", "d.kmp", "e.kmp", "e.kmp", "a.kmp", "c.kmp", "é.kmp", "\uFF21.kmp", "😀.kmp", "z.kmp" }));
    // Pattern length counts user-perceived characters: an e with a combining accent is one.
    const QList<KMPIndexEntry> accents
        = { entry(QString::fromUtf8("com.x.*|e\u0301"), "a.kmp"), entry("com.x.*|ab", "b.kmp") };
    // The patterns count 9 and 10 characters, so b.kmp wins. Counted in code units both would be
    // 10, and the tie would go to a.kmp by name.
    EXPECT_EQ(matchedFiles("com.x.game", accents), (QStringList { "b.kmp", "a.kmp" }));
}
