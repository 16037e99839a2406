/*
 * Exercises FileWriter on real files: writing through an open writer, and the static calls that
 * replace, copy, set aside and clean up. A writer is opened with a mode, takes its writes and must
 * be finished, otherwise its bytes are taken back. Failures are forced by a FileSizeLimit held in
 * an inner scope, and the files are read back after that scope has ended.
 */
#include "qel/Platform/FileWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own home and names like
// "kept" or "store" can't clash between tests.
class FileWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return home.filePath(name); }
    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // show up.
    QStringList files() const { return QDir(home.path()).entryList(QDir::Files | QDir::Hidden); }

    TemporaryHome home;
};

} // namespace

TEST_F(FileWriterTest, AWriteCutShortByAFullDiskTakesItsBytesBackAndSaysWhy)
{
    const QByteArray earlier = "an earlier line\n";
    const QByteArray big(4096, 'x');
    struct Row {
        const char* name;
        FileWriter::Mode mode;
        bool exists; // the file is there before the write
        QByteArray after; // what the file holds after the failed write; empty: no file
    };
    // The emptied file had contents before, yet is expected to be gone: truncating has already
    // lost them, and no empty file may stay. Only the appended file has something to go back to.
    const Row rows[] = {
        { "new file", FileWriter::Mode::create, false, {} },
        { "emptied file", FileWriter::Mode::truncate, true, {} },
        { "appended file", FileWriter::Mode::append, true, earlier },
    };
    for (const Row& row : rows) {
        const QString file = path(QString::fromLatin1(row.name));
        if (row.exists) {
            ASSERT_TRUE(writeFile(file, earlier));
        }
        FileWriter writer(file, row.mode);
        ASSERT_TRUE(writer.isOpen()) << row.name;
        bool written = true;
        {
            // The first piece is 14 bytes and fits, even after the 16 bytes of the appended file;
            // the 4096 bytes that follow go past 1000. The failure thus comes with bytes already
            // accepted, which have to be taken back as well.
            FileSizeLimit full(1000);
            written = writer.write("a first piece\n") && writer.write(big);
        }
        EXPECT_FALSE(written) << row.name;
        ASSERT_TRUE(writer.error().has_value()) << row.name;
        EXPECT_EQ(writer.error()->localizedDescription(), FileSizeLimit::reason()) << row.name;
        EXPECT_EQ(writer.error()->userInfo.value("path").toString(), file) << row.name;
        // A failed writer can't be finished into success later.
        EXPECT_FALSE(writer.finish()) << row.name;
        EXPECT_EQ(QFileInfo::exists(file), !row.after.isEmpty()) << row.name;
        if (!row.after.isEmpty()) {
            EXPECT_EQ(readFile(file), row.after) << row.name;
        }
    }
}

TEST_F(FileWriterTest, WritesAreKeptOnlyOnceFinished)
{
    {
        FileWriter writer(path("kept"), FileWriter::Mode::truncate, FileWriter::ownerOnly);
        EXPECT_TRUE(writer.write("one ") && writer.write("two"));
        EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(readFile(path("kept")), "one two");
    // Qt's permission flags keep one hex digit for each class of user, the last two being group
    // and others. A zero result means that neither has any access.
    EXPECT_EQ(QFileInfo(path("kept")).permissions() & 0x0077, 0);
    {
        FileWriter writer(path("kept"), FileWriter::Mode::append);
        EXPECT_TRUE(writer.write(" three"));
        EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(readFile(path("kept")), "one two three");
    {
        // Dropped unfinished: taken back.
        FileWriter appended(path("kept"), FileWriter::Mode::append);
        // Both writers leave the scope without finish(). The appended file must shrink back to its
        // earlier length, and the created one must disappear.
        FileWriter created(path("dropped"), FileWriter::Mode::create);
        EXPECT_TRUE(appended.write(" four") && created.write("half"));
    }
    EXPECT_EQ(readFile(path("kept")), "one two three");
    EXPECT_FALSE(QFileInfo::exists(path("dropped")));

    // A new file only: one that exists is never opened, nor touched.
    FileWriter taken(path("kept"), FileWriter::Mode::create);
    EXPECT_FALSE(taken.isOpen());
    ASSERT_TRUE(taken.error().has_value());
    EXPECT_FALSE(taken.write("over"));
    EXPECT_EQ(readFile(path("kept")), "one two three");
}

TEST_F(FileWriterTest, AFailedReplaceOrCopyKeepsWhatWasThere)
{
    ASSERT_FALSE(FileWriter::replace(path("store"), "the earlier store", FileWriter::ownerOnly).has_value());
    // The 3 MiB source is written before the limit is set, as it couldn't be written under it.
    ASSERT_TRUE(writeFile(path("source"), QByteArray(3 << 20, 's')));
    std::optional<Error> replaced;
    std::optional<Error> copied;
    {
        FileSizeLimit full(100);
        // Both calls run under the same limit of 100, so each fails on its own, and the results
        // are kept for checking once the limit is lifted.
        replaced = FileWriter::replace(path("store"), QByteArray(4096, 'n'));
        copied = FileWriter::copy(path("source"), path("copy"));
    }
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->localizedDescription(), FileSizeLimit::reason());
    EXPECT_EQ(readFile(path("store")), "the earlier store");
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->localizedDescription(), FileSizeLimit::reason());
    // Neither a partial "copy" nor a temporary file of the replace may remain.
    EXPECT_EQ(files(), QStringList({ "source", "store" }));

    EXPECT_FALSE(FileWriter::copy(path("source"), path("copy")).has_value());
    EXPECT_EQ(readFile(path("copy")), readFile(path("source")));
    EXPECT_TRUE(FileWriter::copy(path("missing"), path("copy2")).has_value());
}

TEST_F(FileWriterTest, LeftoversOfAnInterruptedReplaceAreRemovedAndNothingElse)
{
    // A leftover is the full name, a dot and exactly six letters or digits. The kept names each
    // miss by one thing: five or seven characters at the end, another base name, another suffix,
    // or nothing before ".kmp".
    const QStringList leftovers = { "defaults.json.AbCdEf", "defaults.json.x1Y2z3", "a.kmp.QwErTy", "b.kmp.ZZZZZZ" };
    const QStringList kept = { "defaults.json", "defaults.json.damaged-20260101000000", "defaults.json.AbCdE",
        "defaults.json.AbCdEfG", "other.json.AbCdEf", "a.kmp", "a.smp.QwErTy", ".kmp.QwErTy", "notes.txt" };
    for (const QString& name : leftovers + kept)
        ASSERT_TRUE(writeFile(path(name), "x"));
    // A link of the same shape is left alone, and so is what it points to.
    ASSERT_TRUE(QFile::link(path("notes.txt"), path("defaults.json.LiNkEd")));

    // Called in two ways: with a file's path for the leftovers of that one file, and with a folder
    // and a suffix for those of every file so named.
    FileWriter::removeLeftovers(path("defaults.json"));
    FileWriter::removeLeftovers(home.path(), QStringLiteral(".kmp"));

    QStringList expected = kept + QStringList { "defaults.json.LiNkEd" };
    QStringList left = files();
    // Both lists are sorted the same way because the folder listing has an order of its own.
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(FileWriterTest, SetAsideNeverWritesOverAnEarlierOne)
{
    ASSERT_TRUE(writeFile(path("store"), "first"));
    const auto first = FileWriter::setAside(path("store"));
    // The second file is set aside right after the first, most likely within the same second, so a
    // time in the name alone wouldn't keep the two apart.
    ASSERT_TRUE(writeFile(path("store"), "second"));
    const auto second = FileWriter::setAside(path("store"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(QFileInfo(*first).fileName().startsWith("store.damaged-"));
    EXPECT_EQ(readFile(*first), "first");
    EXPECT_EQ(readFile(*second), "second");
    EXPECT_FALSE(QFileInfo::exists(path("store")));
    // With no file there, no path is returned.
    EXPECT_FALSE(FileWriter::setAside(path("store")).has_value());
}
