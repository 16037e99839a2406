/*
 * Plays a client update from the web page's side. The page script posts a download request, the
 * window message handler takes it to the update manager, progress returns through the sender
 * shared with the web view, and at 100 the page posts the request to install. The fixture supplies
 * a signed running client and a signed disk image on a loopback https server. Launching and
 * quitting are replaced by callbacks that only record, so the test can inspect the helper's
 * command line and its task file.
 */
#include "QJUpdateKit/CodeSignature.h"
#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateTask.h"
#include "qel/Home/WindowManager.h"
#include "qel/Services/FileUploader.h"
#include "qel/Shell/ClientUpdates.h"
#include "qel/Shell/FileDialogUploadPanel.h"
#include "qel/Shell/WindowMessageHandler.h"
#include "tests/Shell/RecordingUpdateAlerts.h"
#include "tests/WebEngine/WebEngineFixture.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/FakeBundle.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCrypto.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace qel;
using namespace qel::test;

namespace {

// The page asks for a silent download of a disk image, follows its progress and asks for the
// installation once it reaches 100.
const char* const page = R"HTML(<!doctype html><script>
window.seen = [];
window.receiveNativeMessage = function (text) {
  var message = JSON.parse(text);
  if (message.type !== 'download-update-progress') return;
  window.seen.push(message.data.progress);
  if (message.data.progress === '100' && !window.started) {
    window.started = true;
    window.webkit.messageHandlers.web2native.postMessage(JSON.stringify({type: 'start-update', data: {}}));
  }
};
window.webkit.messageHandlers.web2native.postMessage(
    JSON.stringify({type: 'download-update', data: {url: '%1'}}));
</script>)HTML";

// The update messages of the page over the real window message handler, a signed client 1.0.0
// and a loopback https server holding the signed image of 1.1.0.
class UpdatePageTest : public WebEngineTest {
protected:
    // The base call creates the web view host. Each bundle is written before it is signed, and the
    // image is built only after the bundle inside it has been signed.
    void SetUp() override
    {
        WebEngineTest::SetUp();
        LoopbackServer::trustTestCertificateAuthority();
        const QByteArray key = TestCrypto::ed25519PrivateKeyPem();
        ASSERT_TRUE((FakeBundle { QStringLiteral("com.qel.client"), QStringLiteral("1.0.0"), {} }).write(running()));
        // The sign call yields an error on failure, so a false result means success. The running
        // client and the new release are signed with the same key.
        ASSERT_FALSE(CodeSignature::sign(running(), key));
        const QString image = folder.filePath(QStringLiteral("image"));
        ASSERT_TRUE((
            FakeBundle { QStringLiteral("com.qel.client"), QStringLiteral("1.1.0"),
                {} }).write(image + QStringLiteral("/qel.app")));
        ASSERT_FALSE(CodeSignature::sign(image + QStringLiteral("/qel.app"), key));
        ASSERT_TRUE(makeDiskImage(image, folder.filePath(QStringLiteral("qel.dmg"))));
        // The test expects more than two progress values, so the response is marked as paced
        // before it is registered.
        LoopbackServer::Response paced { 200, {}, readFile(folder.filePath(QStringLiteral("qel.dmg"))) };
        paced.paced = true;
        server.setDefault("/releases/qel-client-1.1.0.dmg", paced);

        // Forwarding and both handlers must be in place before a page loads, because the page
        // posts its request as soon as its script runs.
        updates.forwardDownloadProgress();
        for (Web2NativeMessageType type : { Web2NativeMessageType::downloadUpdate, Web2NativeMessageType::startUpdate })
            processor.registerHandler(type, handler);
    }

    QString running() const { return folder.filePath(QStringLiteral("Applications/qel.app")); }
    QString updatesFolder() const { return folder.filePath(QStringLiteral("Updates")); }

    // Declaration order matters from here on: the manager's initializer calls updatesFolder() and
    // running(), which read this folder, and later members take references to earlier ones.
    QTemporaryDir folder;
    LoopbackServer server { LoopbackServer::Scheme::https };
    QList<QPair<QString, QStringList>> launches;
    int terminations = 0;
    UpdateManager manager { { updatesFolder(), running(),
        [this](const QString& program, const QStringList& arguments) -> std::optional<Error> {
            // Returning nullopt reports a successful launch, which lets the installation go on to
            // the termination callback.
            launches.append({ program, arguments });
            return std::nullopt;
        },
        [this] { ++terminations; } } };
    ClientUpdates updates { { manager, sender, std::make_shared<RecordingUpdateAlerts>(),
        [] { return QStringLiteral("1.0.0"); } } };
    WindowManager windows { StreamWindowServices {} };
    FileUploader uploader { FileUploader::Environment {} };
    std::shared_ptr<WindowMessageHandler> handler
        = std::make_shared<WindowMessageHandler>(WindowMessageHandler::Collaborators { windows, sender, uploader,
            std::make_shared<FileDialogUploadPanel>(), [](const QUrl&) { return false; }, &updates });
};

} // namespace

TEST_F(UpdatePageTest, ThePageDownloadsAReleaseSeesItReach100AndHasItInstalled)
{
    const QString address = server.baseUrl() + QStringLiteral("/releases/qel-client-1.1.0.dmg");
    // The arg call puts the image address in place of the %1 in the page's download request.
    ASSERT_TRUE(
        loadPage(*host, writePage(QStringLiteral("web/update.html"), QString::fromUtf8(page).arg(address).toUtf8())));

    // The launch is the last thing the page causes, so waiting for it covers both download and
    // install. On a timeout the message shows the progress seen and the state reached.
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 1; }, 20000))
        << evaluate(*host, QStringLiteral("window.seen.join(',')")).toString().toStdString() << " "
        << int(manager.state().kind());
    const QStringList seen = evaluate(*host, QStringLiteral("window.seen.join(',')")).toString().split(',');
    EXPECT_EQ(seen.first(), "0");
    EXPECT_EQ(seen.last(), "100");
    EXPECT_GT(seen.size(), 2) << seen.join(',').toStdString();
    // Equal neighbours are accepted and only a step back fails: 0, 40, 40, 100 passes, while 0,
    // 40, 30 does not.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].toInt(), seen[i].toInt()) << seen.join(',').toStdString();

    // The install road ran to the helper's start: the running client's own executable with the task.
    const auto& [program, arguments] = launches.first();
    EXPECT_EQ(program, running() + QStringLiteral("/Contents/MacOS/qel"));
    // Asserted rather than expected, because the lines below index up to arguments[2].
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[0], "--qj-update-helper");
    EXPECT_EQ(QFileInfo(arguments[1]).absolutePath(), updatesFolder());
    EXPECT_EQ(arguments[2], QString::number(QCoreApplication::applicationPid()));
    const auto task = UpdateTask::decode(readFile(arguments[1]));
    // std::get throws when the variant holds the other alternative, so the test has to stop here
    // if decoding failed.
    ASSERT_TRUE(std::holds_alternative<UpdateTask>(task));
    EXPECT_EQ(std::get<UpdateTask>(task).targetAppPath, running());
    EXPECT_EQ(std::get<UpdateTask>(task).targetVersion, "1.1.0");
    EXPECT_TRUE(QFileInfo::exists(std::get<UpdateTask>(task).sourceAppPath + QStringLiteral("/Contents/Info.plist")));
    EXPECT_FALSE(manager.downloadedPackage());
    EXPECT_EQ(server.requestCount("/releases/qel-client-1.1.0.dmg"), 1); // one download, not one per message
    // Termination may follow the launch by some turns of the event loop, hence a second wait
    // before the final state is checked.
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(manager.state(), UpdateState::restarting());
}
