/*
 * Builds a small tree with hidden folders and links, then removes it through FileTree and looks at
 * what is left. The links lead to a file outside, to a folder and to nothing, so following one
 * would show as a lost target or as an error.
 */
#include "qel/Platform/FileTree.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(FileTree, RemovesAnItemWithEverythingInItButNeverWhatALinkLeadsTo)
{
    TemporaryHome home;
    const QString outside = home.filePath("outside.txt");
    const QString tree = home.filePath("tree");
    write(outside, "kept");
    ASSERT_TRUE(QDir().mkpath(tree + "/nested/.hidden"));
    write(tree + "/nested/.hidden/file", "x");
    write(tree + "/file", "y");
    ASSERT_TRUE(QFile::link(outside, tree + "/link"));
    ASSERT_TRUE(QFile::link(home.filePath("nowhere"), tree + "/nested/dangling"));
    // Removed before the tree is: the link must go while the folder it leads to, still holding
    // files, stays.
    ASSERT_TRUE(QFile::link(tree + "/nested", home.filePath("folder-link")));

    EXPECT_EQ(FileTree::removeItem(home.filePath("folder-link")), std::nullopt);
    EXPECT_FALSE(FileTree::exists(home.filePath("folder-link")));
    EXPECT_TRUE(FileTree::isFolder(tree + "/nested"));

    EXPECT_EQ(FileTree::removeItem(tree), std::nullopt);
    EXPECT_FALSE(FileTree::exists(tree));
    // The tree held a link to this file, so its survival shows that only the link was deleted.
    EXPECT_TRUE(QFile::exists(outside));
    // Nothing to remove is no failure.
    EXPECT_EQ(FileTree::removeItem(tree), std::nullopt);
}

} // namespace
