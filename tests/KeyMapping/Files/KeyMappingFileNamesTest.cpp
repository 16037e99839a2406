/*
 * Pins down how a plan name becomes a file name and how that name is kept inside one folder.
 * Tables of input and expected output run through sanitizedFileName and deletingPathExtension,
 * then through customPlanFileName, whose results show the same two rules at work. The last test
 * asks fileInFolder about real files and links in a temporary home.
 */
#include "qel/KeyMapping/Files/KeyMappingFileNames.h"
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace qel;

TEST(KeyMappingFileNamesTest, SanitizedAndWithoutExtension)
{
    // Each replaced character gives exactly one underscore: the four in the first row turn it into
    // "a_b_c_d_". Spaces and dots stay, even at the ends.
    const std::pair<QString, QString> sanitized[] = {
        { "a/b\\c:d\n", "a_b_c_d_" },
        { "", "" },
        { "  中文 名 ", "  中文 名 " },
        { QString::fromUtf8("a\tb\u0085c\u2028d\u200Be\r"), "a_b_c_d_e_" },
        { QString::fromUcs4(U"x\U000E0001y"), "x_y" }, // a format character beyond the BMP is one character
        { "com.a.game", "com.a.game" },
    };
    for (const auto& [text, expected] : sanitized)
        EXPECT_EQ(sanitizedFileName(text), expected) << text.toStdString();

    // Only the last dot of the last path component counts, and only with text on both sides of it.
    const std::pair<const char*, const char*> withoutExtension[] = {
        { "night.2", "night" },
        { "com.a.game_night.kmp", "com.a.game_night" },
        { "noext", "noext" },
        { ".hidden", ".hidden" },
        { "a.", "a." },
        { "dir.x/name", "dir.x/name" },
        { "dir/.kmp", "dir/.kmp" },
    };
    for (const auto& [text, expected] : withoutExtension)
        EXPECT_EQ(deletingPathExtension(text), expected) << text;
}

TEST(KeyMappingFileNamesTest, CustomPlanFileNames)
{
    // A missing or blank name falls back to a default title, and a package prefix already present
    // is not doubled. "night.2" loses ".2" as an extension, so it ends up in the same file as
    // "night".
    const struct {
        const char* package;
        std::optional<QString> name;
        const char* fileName;
    } table[] = {
        { "com.a.game", std::nullopt, "com.a.game_自定义方案.kmp" },
        { "com.a.game", "   ", "com.a.game_自定义方案.kmp" },
        { "com.a.game", "com.a.game_night.kmp", "com.a.game_night.kmp" },
        { "com.a.game", "race.kmp", "com.a.game_race.kmp" },
        { "com.a.game", " night \n", "com.a.game_night.kmp" },
        { "com.a.game", "night.2", "com.a.game_night.kmp" },
        { "com.a.game", "a/b:c", "com.a.game_a_b_c.kmp" },
        { "a:b", "x", "a_b_x.kmp" },
        { "daz.ezedeza.ziveze", "我的", "daz.ezedeza.ziveze_我的.kmp" },
    };
    for (const auto& row : table)
        EXPECT_EQ(KeyMappingConfigManager::customPlanFileName(row.package, row.name), row.fileName)
            << row.package << " " << row.name.value_or("(none)").toStdString();
}

TEST(KeyMappingFileNamesTest, OnlyPlainNamesInsideTheFolder)
{
    test::TemporaryHome home;
    const QString folder = home.filePath("plans");
    const QString outside = home.filePath("outside.kmp");
    ASSERT_TRUE(test::writeFile(folder + "/a.kmp", "{}"));
    ASSERT_TRUE(test::writeFile(outside, "{}"));
    // Both link names look equally plain; only where they lead tells them apart.
    ASSERT_TRUE(QFile::link(outside, folder + "/out.kmp"));
    ASSERT_TRUE(QFile::link(folder + "/a.kmp", folder + "/in.kmp"));

    EXPECT_EQ(fileInFolder(folder, "a.kmp"), folder + "/a.kmp");
    EXPECT_EQ(fileInFolder(folder, "missing.kmp"), folder + "/missing.kmp");
    EXPECT_EQ(fileInFolder(folder, "in.kmp"), folder + "/in.kmp");
    // The explicit length 3 keeps the zero character, where a plain literal would end at "a".
    for (const QString& name :
        { QString(""), QString("."), QString(".."), QString("../outside.kmp"), QString("sub/a.kmp"),
            QString("..\\outside.kmp"), outside, QString::fromLatin1("a\0b", 3), QString("out.kmp") })
        EXPECT_EQ(fileInFolder(folder, name), std::nullopt) << name.toStdString();
}
