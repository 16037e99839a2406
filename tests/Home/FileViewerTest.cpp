/*
 * Checks how a file is revealed on the desktop: by a D-Bus request to the file manager, or by
 * opening the containing folder when that cannot work. The fixture starts its own bus daemon, so
 * the user's real file manager is not involved. A fake service records the requested items, and a
 * callback passed to reveal collects opened folders. The three tests cover a bus with the service,
 * a bus without it and no bus.
 */
#include "qel/Home/FileViewer.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace qel;

namespace {

// A file manager on a private bus: records what it was asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Other calls are left unhandled, so only the right interface and method can fill the
        // list.
        if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems")
            return false;
        shown += message.arguments().value(0).toStringList();
        // The reply completes the call; a caller waiting for it would otherwise run into its
        // timeout.
        connection.send(message.createReply());
        return true;
    }
};

// A private session bus, for as long as the fixture lives.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without forking, the daemon stays this process's child, so kill() ends it. It prints its
        // address as a line on standard output.
        daemon_.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(daemon_.waitForStarted(5000));
        // The address has to be read before connect() can be used; trimming removes the line end.
        ASSERT_TRUE(test::waitUntil([&] { return daemon_.canReadLine(); }, 5000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override
    {
        // Qt keeps connections by name for the whole process. Left in place, the next test would
        // get the old connection to a dead bus.
        QDBusConnection::disconnectFromBus("viewer-caller");
        QDBusConnection::disconnectFromBus("viewer-service");
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess daemon_;
    QString address_;
};

} // namespace

TEST_F(PrivateBus, TheFileManagerSelectsTheFile)
{
    FakeFileManager manager;
    QDBusConnection service = connect("viewer-service");
    ASSERT_TRUE(service.isConnected());
    // The object is registered before the service name, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    QList<QUrl> opened;
    FileViewer::reveal("/home/someone/Downloads/42截图 (1).webp", connect("viewer-caller"),
        [&](const QUrl& folder) { opened << folder; });
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    // The request carries a file URL, not the plain path.
    EXPECT_EQ(manager.shown, QStringList { QUrl::fromLocalFile("/home/someone/Downloads/42截图 (1).webp").toString() });
    // Leaves time for a late fallback, which would open the folder in addition to the selection.
    test::spin(50);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(PrivateBus, WithoutAFileManagerTheFolderOpens)
{
    QList<QUrl> opened;
    FileViewer::reveal(
        "/home/someone/Downloads/42截图.webp", connect("viewer-caller"), [&](const QUrl& folder) { opened << folder; });
    // Here the fallback may come only after the bus has answered, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile("/home/someone/Downloads") });
}

TEST(FileViewerTest, WithoutABusTheFolderOpensAtOnce)
{
    QList<QUrl> opened;
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "viewer-none");
    FileViewer::reveal("/tmp/x/1截图.webp", none, [&](const QUrl& folder) { opened << folder; });
    // Checked without a wait: on an unconnected bus, the callback must run before reveal returns.
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile("/tmp/x") });
    QDBusConnection::disconnectFromBus("viewer-none");
}
