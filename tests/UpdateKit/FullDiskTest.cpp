#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdateManager.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace qel;
using namespace qel::test;
using Case = UpdateState::Case;

namespace {

// A file system of its own at a folder while it lives: a tmpfs of `bytes`, with room for at
// most `files` entries when given.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes, int files = 0)
        : folder_(folder)
    {
        QString options = QStringLiteral("size=%1,mode=0700").arg(bytes);
        if (files > 0)
            options += QStringLiteral(",nr_inodes=%1").arg(files);
        mounted_ = QDir().mkpath(folder)
            && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.toLatin1().constData())
                == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};

// Bytes that no compression shrinks.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((quint32(i) * 2654435761u) >> 13);
    return bytes;
}

// Downloads and installs on file systems that fill up. The small file systems are mounted in
// the mount namespace of their own that scripts/run-with-private-mounts runs these cases in;
// elsewhere they skip.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("QEL_TEST_PRIVATE_MOUNTS") != "1")
            GTEST_SKIP() << "needs a mount namespace of its own (scripts/run-with-private-mounts)";
        LoopbackServer::trustTestCertificateAuthority();
        previousTemporary = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(temporary()));
        qputenv("TMPDIR", temporary().toLocal8Bit());
        ASSERT_TRUE(FakeBundle().write(folder.filePath("Applications/qel.app")));
    }
    void TearDown() override { qputenv("TMPDIR", previousTemporary); }

    QString temporary() const { return folder.filePath(QStringLiteral("tmp")); }
    QString updates() const { return folder.filePath(QStringLiteral("Updates")); }
    UpdateInfo release(const QByteArray& image, bool withDigest) const
    {
        std::optional<QString> digest;
        if (withDigest)
            digest = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        return { QStringLiteral("1.1.0"), std::nullopt, QUrl(server.baseUrl() + "/qel.dmg"), digest, false,
            std::nullopt };
    }
    // An image of a valid release that also holds `extra`, made on the big disk.
    QByteArray image(const std::function<bool(const QString& resources)>& extra)
    {
        const QString source = folder.filePath(QStringLiteral("image"));
        EXPECT_TRUE((FakeBundle { QString("com.qel.client"), QString("1.1.0"), {} }).write(source + "/qel.app"));
        EXPECT_TRUE(extra(source + "/qel.app/Contents/Resources"));
        EXPECT_TRUE(makeDiskImage(source, folder.filePath("qel.dmg")));
        return readFile(folder.filePath("qel.dmg"));
    }
    std::optional<Error> failure()
    {
        const auto failed = recorder.waitFor(Case::failed, 20000);
        return failed ? failed->error() : std::nullopt;
    }

    QTemporaryDir folder;
    QByteArray previousTemporary;
    LoopbackServer server { LoopbackServer::Scheme::https };
    UpdateManager manager { { updates(), folder.filePath(QStringLiteral("Applications/qel.app")),
        [](const QString&, const QStringList&) -> std::optional<Error> { return std::nullopt; }, [] {} } };
    StateRecorder recorder { manager };
};

// The download's way: into a temporary file, then moved into the update folder (here on
// another file system, so the move copies). Either one full fails with the write error, and
// neither keeps a part of the file.
TEST_F(FullDisk, AFullFolderOnTheDownloadsWayFailsWithTheWriteErrorAndKeepsNothing)
{
    server.setDefault("/qel.dmg", { 200, {}, noise(3 * 1024 * 1024) });
    for (const QString& full : { temporary(), updates() }) {
        SmallDisk disk(full, 1024 * 1024);
        ASSERT_TRUE(disk.mounted());
        recorder.clear();
        manager.downloadUpdate(release({}, false));
        const auto error = failure();
        ASSERT_TRUE(error) << full.toStdString();
        EXPECT_EQ(error->localizedDescription(), QStringLiteral("磁盘空间不足：") + full);
        EXPECT_FALSE(manager.downloadedPackage());
        EXPECT_TRUE(entries(updates()).isEmpty()) << entries(updates()).join(' ').toStdString();
        EXPECT_TRUE(waitUntil([&] { return entries(temporary()).isEmpty(); }))
            << entries(temporary()).join(' ').toStdString();
    }
}

TEST_F(FullDisk, AnImageLargerThanTheFreeSpaceIsNotUnpacked)
{
    SmallDisk disk(updates(), 4 * 1024 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QByteArray bytes
        = image([](const QString& resources) { return writeFile(resources + "/blob", noise(3 * 1024 * 1024)); });
    server.setDefault("/qel.dmg", { 200, {}, bytes });
    manager.startUpdate(release(bytes, true));
    const auto error = failure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, UpdateError::domain);
    EXPECT_EQ(error->code, int(UpdateError::Code::invalidPackage));
    EXPECT_TRUE(
        error->localizedDescription().startsWith(QStringLiteral("磁盘空间不足：") + updates() + "（解包 DMG 需要 "))
        << error->localizedDescription().toStdString();
    EXPECT_TRUE(entries(updates()).filter("mnt-").isEmpty());
}

// Entries that the size check lets through, and a file system that runs out of room for them
// as bsdtar writes them.
TEST_F(FullDisk, AFileSystemThatFillsUpWhileUnpackingIsNamedInOneLine)
{
    SmallDisk disk(updates(), 8 * 1024 * 1024, 12);
    ASSERT_TRUE(disk.mounted());
    const QByteArray bytes = image([](const QString& resources) {
        for (int i = 0; i < 40; ++i) {
            if (!writeFile(resources + QStringLiteral("/file-%1").arg(i), "x"))
                return false;
        }
        return true;
    });
    server.setDefault("/qel.dmg", { 200, {}, bytes });
    manager.startUpdate(release(bytes, true));
    const auto error = failure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("磁盘空间不足：") + updates());
    EXPECT_TRUE(entries(updates()).filter("mnt-").isEmpty());
}

} // namespace
