/*
 * Drives the window message handler with page messages and checks what it logs, what it sends back
 * to the page and what reaches a fake object store. The upload tests follow one path: open-upload
 * shows a panel on a later turn, the panel's answer yields an upload id, and start-upload consumes
 * that id and uploads the file. A scripted panel stands for the user, so a test decides when and
 * how the choice is made. The real file dialog panel is tested separately at the end.
 */
#include "qel/Shell/WindowMessageHandler.h"
#include "qel/Home/AspectRatioWindowController.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Home/WindowManager.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/FileUploader.h"
#include "qel/Shell/FileDialogUploadPanel.h"
#include "qel/Shell/UploadFilePanel.h"
#include "tests/Shell/ShellFixture.h"
#include "tests/support/CredentialServiceFake.h"
#include "tests/support/S3Fake.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// The user's side of the open panel: keeps each request and answers when the test says so.
class AnsweringPanel : public UploadFilePanel {
public:
    // Returns without answering, as a real dialog would while it waits for the user. The
    // completion stays in pending until the test calls answer().
    void present(const Request& request, Completion completion) override
    {
        // Latches: one call off the main thread leaves the flag false for the rest of the test.
        onMainThread &= MainQueue::isMainThread();
        requests.append(request);
        pending = std::move(completion);
    }
    void answer(bool ok, const std::optional<QString>& path)
    {
        // A fatal assertion in a helper returns only from the helper, so the calling test goes on
        // after this failure.
        ASSERT_TRUE(pending);
        // Empties pending before running the completion, so that a panel opened from inside the
        // completion would not be lost and a second answer() without a new request fails.
        Completion completion = std::exchange(pending, {});
        completion({ ok, path });
    }
    QList<Request> requests;
    Completion pending;
    bool onMainThread = true;
};

const QString kBucket = QStringLiteral("qel-files");
const QString kEndpoint = QStringLiteral("obs.cn-north-4.example.com");

// Wires a real handler, window manager and uploader to the fake store, the fake credential service
// and the scripted panel. The members are built in the order they are declared and destroyed in
// reverse, so each one has to stand below those it takes in its initializer.
class WindowMessageHandlerTest : public ShellFixture {
protected:
    WindowMessageHandlerTest()
    {
        // The store is told to accept the same key, secret and token that the service hands out
        // below; changing them in one place only would make the uploads fail.
        store.allow({ QStringLiteral("AK-1"), QStringLiteral("SK-1"), QStringLiteral("TOKEN-1") });
        // The expiry lies an hour ahead of the current time, so the credential stays valid for the
        // whole test.
        service.setCredential(CredentialServiceFake::credentialJson({ .ak = QStringLiteral("AK-1"),
            .sk = QStringLiteral("SK-1"),
            .token = QStringLiteral("TOKEN-1"),
            .expiredAt = QDateTime::currentSecsSinceEpoch() + 3600,
            .bucket = kBucket,
            .endPoint = kEndpoint }));
        uploader.setAuthDomain(service.apiBaseUrl());
    }
    ~WindowMessageHandlerTest() override
    {
        // Closes the windows and then runs their deferred deletions here, while the manager and
        // the services it was given still exist; the members are destroyed only after this body.
        manager.closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Static because it runs inside the initializer of uploader, when the fixture is only partly
    // built. It reads the store's address, so store has to be declared before uploader.
    static FileUploader::Environment uploaderEnvironment(const S3Fake& objectStore)
    {
        FileUploader::Environment environment;
        environment.rsaPublicKey = TestCrypto::RsaKeyPair::shared().publicKeyBase64();
        environment.objectStoreBaseUrl = objectStore.baseUrl();
        return environment;
    }

    // The data must be valid JSON, because the parse result is dereferenced unchecked. Leaving
    // requestId out makes a plain message; giving one makes a request that expects a reply.
    void handle(const QString& type, const char* data = "{}", std::optional<QString> requestId = std::nullopt)
    {
        handler->handle(Web2NativeMessage { type, std::move(requestId), *Json::parse(QByteArray(data)) });
    }

    // Opens the panel and chooses the file; the upload id the page was given.
    QString choose(const QString& path)
    {
        // Counts the messages first, so that the helper also works for a second or third choice in
        // the same test.
        const qsizetype before = page.messages.size();
        handle(QStringLiteral("open-upload"));
        EXPECT_TRUE(waitUntil([&] { return static_cast<bool>(panel->pending); }, 2000));
        panel->answer(true, path);
        // One choice sends three messages: the chosen file, its details and the ready state. The
        // id is read from the last of them, where it lies directly under data.
        EXPECT_EQ(page.messages.size(), before + 3);
        return page.messages.last().value("data").toObject().value("uuid").toString();
    }
    void startUpload(const QString& uuid)
    {
        // The temporary byte array behind constData() lives until the end of this full expression,
        // and handle() has parsed it by then.
        handle(QStringLiteral("start-upload"), QJsonDocument(QJsonObject { { "uuid", uuid } }).toJson().constData());
    }
    QString writeDocument(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.filePath(QStringLiteral("Documents/") + name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    NotificationCenter center;
    WindowActiveManager activeManager { center };
    WindowManager manager { StreamWindowServices {
        communicator.get(), &settings, &center, &activeManager, &sentry, &sender } };
    S3Fake store { kBucket, kEndpoint, QStringLiteral("cn-north-4") };
    CredentialServiceFake service;
    FileUploader uploader { uploaderEnvironment(store) };
    std::shared_ptr<AnsweringPanel> panel = std::make_shared<AnsweringPanel>();
    QList<QUrl> opened;
    // Built last, as it refers to the manager, the uploader and the panel. The link opener only
    // records the address and reports success, so no browser starts during the tests.
    std::shared_ptr<WindowMessageHandler> handler = std::make_shared<WindowMessageHandler>(
        WindowMessageHandler::Collaborators { manager, sender, uploader, panel, [this](const QUrl& url) {
                                                 opened.append(url);
                                                 return true;
                                             } });
};

} // namespace

TEST_F(WindowMessageHandlerTest, WindowMessagesOnlyLogAndLeaveMissingValuesOut)
{
    struct Case {
        const char* type;
        const char* data;
        QString line; // empty: nothing is logged
    };
    // A value of the wrong type counts as missing. For window-close the id is optional: the number
    // 7 gives the same bare line as no id at all. For change-wnd-size both numbers are required,
    // so a lone width or a width given as the string "1280" logs nothing. The last two rows log
    // the whole message as JSON with its keys sorted.
    const QList<Case> cases {
        { "window-min", "{}", QStringLiteral("🔽 最小化窗口") },
        { "window-max", "{}", QStringLiteral("🔼 最大化窗口") },
        { "window-normal", "null", QStringLiteral("↔️ 恢复窗口") },
        { "window-close", R"({"windowId":"main"})", QStringLiteral("❌ 关闭窗口: main") },
        { "window-close", "{}", QStringLiteral("❌ 关闭窗口") },
        { "window-close", R"({"windowId":7})", QStringLiteral("❌ 关闭窗口") },
        { "change-wnd-size", R"({"width":1280,"height":720})", QStringLiteral("📏 改变窗口大小: 1280 x 720") },
        { "change-wnd-size", R"({"width":1280})", QString() },
        { "change-wnd-size", R"({"width":"1280","height":720})", QString() },
        { "shield-title-dbclick", "{}", QStringLiteral("屏蔽标题栏双击") },
        { "showWindFrame", R"({"show":true})", QStringLiteral(R"({"data":{"show":true},"type":"showWindFrame"})") },
        { "request-can-open-prev", "{}", QStringLiteral(R"({"data":{},"type":"request-can-open-prev"})") },
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that the comparison sees the lines of this message
        // alone.
        Diagnostics::Capture lines;
        handle(QString::fromLatin1(c.type), c.data);
        EXPECT_EQ(lines.lines(), c.line.isEmpty() ? QStringList() : QStringList { c.line }) << c.type << " " << c.data;
    }
    // Gives a reply sent on a later turn the time to arrive before the page is checked for
    // silence.
    spin(20);
    EXPECT_TRUE(page.messages.isEmpty());
}

TEST_F(WindowMessageHandlerTest, OpenWindowsAreAnsweredOnlyToARequestAndWithoutTheBlankWindow)
{
    handle(QStringLiteral("request-has-open-prev"));
    EXPECT_TRUE(page.texts.isEmpty());

    handle(QStringLiteral("request-has-open-prev"), "{}", QStringLiteral("r1"));
    ASSERT_EQ(page.texts.size(), 1);
    // The reply's data is itself JSON text inside a string, hence the escaped quotes; the page has
    // to parse it a second time.
    EXPECT_EQ(page.texts.last(),
        QStringLiteral(R"({"data":"{\"data\":[]}","macrequestid":"r1","type":"request-has-open-prev"})"));

    addDevice(QStringLiteral("9"));
    addDevice(QStringLiteral("3"));
    manager.openWindow(9, QStringLiteral("nine"));
    // Opens a window without a device. It counts towards the three windows below but is left out
    // of the reply, which lists 9 and 3 in the order they were opened, not sorted.
    manager.createWindow();
    manager.openWindow(3, QStringLiteral("three"));
    ASSERT_EQ(manager.windows().size(), 3);
    handle(QStringLiteral("request-has-open-prev"), "{}", QStringLiteral("r2"));
    ASSERT_EQ(page.texts.size(), 2);
    EXPECT_EQ(page.texts.last(),
        QStringLiteral(R"({"data":"{\"data\":[\"9\",\"3\"]}","macrequestid":"r2","type":"request-has-open-prev"})"));
}

TEST_F(WindowMessageHandlerTest, TheOpenWindowLimitIsAPlainTenAndOnlyForARequest)
{
    handle(QStringLiteral("request-can-open-max-prev"));
    EXPECT_TRUE(page.texts.isEmpty());
    handle(QStringLiteral("request-can-open-max-prev"), "{}", QStringLiteral("m1"));
    // Unlike the reply about open windows, data is a bare number here and not JSON text in a
    // string.
    EXPECT_EQ(page.texts, QStringList { R"({"data":10,"macrequestid":"m1","type":"request-can-open-max-prev"})" });
}

TEST_F(WindowMessageHandlerTest, AChosenFileIsAnnouncedThenUploadedOnceWithItsProgress)
{
    const QString path = writeDocument(QStringLiteral("report.txt"), QByteArray(300000, 'r'));
    handle(QStringLiteral("open-upload"));
    EXPECT_TRUE(panel->requests.isEmpty()); // shown on a later turn
    ASSERT_TRUE(waitUntil([&] { return !panel->requests.isEmpty(); }, 2000));
    EXPECT_TRUE(panel->onMainThread);
    EXPECT_EQ(panel->requests.first().directory, Paths::documents());
    EXPECT_EQ(panel->requests.first().message, QStringLiteral("请选择要上传的文件"));
    panel->answer(true, path);

    ASSERT_EQ(page.texts.size(), 3);
    const QString uuid = page.messages.last().value("data").toObject().value("uuid").toString();
    // The id is 32 lowercase hex digits without dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(uuid).hasMatch()) << uuid.toStdString();
    EXPECT_EQ(page.texts.at(0),
        QStringLiteral(R"({"data":{"files":[{"fileName":"report.txt","fileSize":300000,"uuid":"%1"}],)"
                       R"("state":"choose"},"type":"upload-state"})")
            .arg(uuid));
    // The md5 field carries the upload id, not a digest of the file. One arg() call fills both
    // places, since it replaces every occurrence of the lowest-numbered marker.
    EXPECT_EQ(page.texts.at(1),
        QStringLiteral(R"({"data":[{"fileName":"report.txt","fileType":3,"md5":"%1","size":300000,"uuid":"%1"}],)"
                       R"("type":"upload-detail"})")
            .arg(uuid));
    EXPECT_EQ(
        page.texts.at(2), QStringLiteral(R"({"data":{"state":"ready","uuid":"%1"},"type":"upload-state"})").arg(uuid));
    // Choosing only remembers the file under its id; nothing is uploaded until start-upload names
    // that id.
    EXPECT_EQ(handler->selectedUploadFiles().value(uuid), QUrl::fromLocalFile(path));
    EXPECT_TRUE(capture.contains(QStringLiteral("选择的文件路径: ") + path));

    startUpload(uuid);
    // The entry is taken out as soon as the upload starts, not when it ends. This is what makes a
    // repeated start-upload find nothing.
    EXPECT_TRUE(handler->selectedUploadFiles().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page.ofType(QStringLiteral("upload-complete")).isEmpty(); }, 8000));
    EXPECT_EQ(page.texts.last(),
        QStringLiteral(R"({"data":{"cdnPath":"https://qel-files.obs.cn-north-4.example.com/file/report.txt",)"
                       R"("clientCode":0,"md5":"","msg":"","obsCode":0,"serverCheckCode":0,"serverUploadCode":0,)"
                       R"("uploadFlag":true,"uuid":"%1"},"type":"upload-complete"})")
            .arg(uuid));
    EXPECT_EQ(store.object(QStringLiteral("file/report.txt"))->body, QByteArray(300000, 'r'));
    EXPECT_EQ(service.requestCount(), 1); // the uploader started without a credential
    EXPECT_TRUE(capture.contains(QStringLiteral("开始上传文件: report.txt")));
    EXPECT_TRUE(capture.contains(QStringLiteral("凭证已更新")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("✅ 上传成功: https://qel-files.obs.cn-north-4.example.com/file/report.txt")));

    const QList<QJsonObject> progress = page.ofType(QStringLiteral("upload-progress"));
    ASSERT_FALSE(progress.isEmpty());
    for (const QJsonObject& one : progress) {
        const QJsonObject data = one.value("data").toObject();
        EXPECT_EQ(data.keys(), QStringList({ "progress", "uuid" }));
        EXPECT_EQ(data.value("uuid").toString(), uuid);
        // Progress is a whole percentage from 0 to 100, although JSON hands it back as a double.
        const double value = data.value("progress").toDouble();
        EXPECT_TRUE(value >= 0 && value <= 100 && value == static_cast<int>(value)) << value;
    }
    EXPECT_FALSE(capture.lines().filter(QStringLiteral("进度: ")).isEmpty());

    // The same id again: nothing left to upload.
    startUpload(uuid);
    // Leaves time for a second upload to show up, so that the counts below would catch it.
    spin(100);
    EXPECT_EQ(store.putCount(), 1);
    EXPECT_EQ(page.ofType(QStringLiteral("upload-complete")).size(), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 未找到待上传文件: ")));
}

TEST_F(WindowMessageHandlerTest, ARefusedUploadIsReportedAsAFailureWithItsReason)
{
    const QString uuid = choose(writeDocument(QStringLiteral("Setup.APK"), "apk-bytes"));
    EXPECT_EQ(page.messages.at(1).value("data").toArray().first().toObject().value("fileType").toInt(), 1);
    // Has to be set before the upload starts, as it applies to the store's next request.
    store.failNext(500, "<Error><Code>InternalError</Code></Error>");
    startUpload(uuid);
    ASSERT_TRUE(waitUntil([&] { return !page.ofType(QStringLiteral("upload-complete")).isEmpty(); }, 8000));
    const QJsonObject data = page.ofType(QStringLiteral("upload-complete")).first().value("data").toObject();
    // The wording of the reason is left open: it only has to be non-empty and the same in the
    // message and in the log.
    const QString reason = data.value("msg").toString();
    EXPECT_FALSE(reason.isEmpty());
    // A failure sets serverUploadCode to -1 and uploadFlag to false, while the other codes stay 0
    // as in a success.
    EXPECT_EQ(data,
        QJsonObject({ { "md5", "" }, { "uuid", uuid }, { "cdnPath", "" }, { "uploadFlag", false }, { "clientCode", 0 },
            { "obsCode", 0 }, { "serverCheckCode", 0 }, { "serverUploadCode", -1 }, { "msg", reason } }));
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 上传失败: ") + reason));
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(WindowMessageHandlerTest, TheSelectionHoldsOnlyTheLastChoiceUntilStartedDroppedOrClosed)
{
    const QString first = choose(writeDocument(QStringLiteral("a.txt"), "a"));
    const QString second = choose(writeDocument(QStringLiteral("b.txt"), "b"));
    EXPECT_NE(first, second);
    // The second choice replaced the first, so the older id can no longer be started even though
    // its file still exists.
    EXPECT_EQ(handler->selectedUploadFiles().keys(), QStringList { second });
    startUpload(first);
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 未找到待上传文件: ")));

    // Deleting an id that is not selected leaves the selection alone.
    handle(QStringLiteral("request-upload-del-item"), R"({"uuid":"other"})");
    EXPECT_EQ(handler->selectedUploadFiles().size(), 1);
    handle(
        QStringLiteral("request-upload-del-item"), QStringLiteral(R"({"uuid":"%1"})").arg(second).toUtf8().constData());
    EXPECT_TRUE(handler->selectedUploadFiles().isEmpty());

    const QString third = choose(writeDocument(QStringLiteral("c.txt"), "c"));
    handle(QStringLiteral("close-upload"));
    EXPECT_TRUE(handler->selectedUploadFiles().isEmpty());
    startUpload(third);

    Diagnostics::Capture lines;
    // An id that is not a string is handled like an unknown one, and the log line shows the whole
    // message.
    handle(QStringLiteral("start-upload"), R"({"uuid":5})");
    EXPECT_EQ(lines.lines(), QStringList { R"(❌ 未找到待上传文件: {"data":{"uuid":5},"type":"start-upload"})" });
    // None of the three refused starts may reach the store or even ask for a credential, so the
    // test waits before it counts.
    spin(100);
    EXPECT_EQ(store.putCount(), 0);
    EXPECT_TRUE(page.ofType(QStringLiteral("upload-progress")).isEmpty());
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(WindowMessageHandlerTest, ACancelledOrEmptyPanelSendsNothingAndAnUnreadableFileWeighsNothing)
{
    handle(QStringLiteral("open-upload"));
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(panel->pending); }, 2000));
    panel->answer(false, std::nullopt);
    EXPECT_TRUE(capture.contains(QStringLiteral("用户取消了选择")));
    handle(QStringLiteral("open-upload"));
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(panel->pending); }, 2000));
    // An accepted panel without a path is treated like a cancelled one: nothing is sent or
    // remembered.
    panel->answer(true, std::nullopt);
    EXPECT_TRUE(page.texts.isEmpty());
    EXPECT_TRUE(handler->selectedUploadFiles().isEmpty());

    // The file is never written. The choice is still announced, with size 0 in both messages, and
    // its type comes from the name alone.
    const QString uuid = choose(home.filePath(QStringLiteral("Documents/gone.png")));
    EXPECT_EQ(
        page.messages.at(0).value("data").toObject().value("files").toArray().first().toObject().value("fileSize"),
        QJsonValue(0));
    const QJsonObject detail = page.messages.at(1).value("data").toArray().first().toObject();
    EXPECT_EQ(detail.value("size"), QJsonValue(0));
    EXPECT_EQ(detail.value("fileType"), QJsonValue(2));
    EXPECT_EQ(detail.value("md5").toString(), uuid);
}

TEST_F(WindowMessageHandlerTest, NoPanelIsShownOnceTheHandlerIsGone)
{
    handle(QStringLiteral("open-upload"));
    // Drops the last reference the test holds while the panel is still waiting to be shown. The
    // queued step must neither keep the handler alive nor show the panel without it.
    handler.reset();
    spin(50);
    EXPECT_TRUE(panel->requests.isEmpty());
}

TEST(WindowMessageHandlerFileType, FollowsTheLowerCasedExtension)
{
    // Only the last extension counts, whatever its case: bundle.apk.zip is a document, not an app.
    // A name without an extension falls back to document too.
    const QList<std::pair<QString, FileType>> cases {
        { "Setup.APK", FileType::app },
        { "game.apk", FileType::app },
        { "photo.HEIC", FileType::picture },
        { "a.jpeg", FileType::picture },
        { "b.JPG", FileType::picture },
        { "scan.tiff", FileType::picture },
        { "anim.gif", FileType::picture },
        { "x.bmp", FileType::picture },
        { "shot.png", FileType::picture },
        { "README", FileType::document },
        { "bundle.apk.zip", FileType::document },
        { "notes.txt", FileType::document },
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(WindowMessageHandler::uploadFileType(name), type) << name.toStdString();
}

TEST_F(WindowMessageHandlerTest, OnlyWebLinksGoToTheBrowser)
{
    struct Case {
        const char* data;
        bool opens;
    };
    // The scheme decides, whatever its case; an address that is missing, not a string or of
    // another scheme is refused. The javascript row needs the longer raw-string delimiter because
    // its text contains a closing parenthesis followed by a quote, which would end the plain form
    // early.
    const QList<Case> cases {
        { R"({"url":"http://example.com/a?b=1"})", true },
        { R"({"url":"https://example.com/"})", true },
        { R"({"url":"HTTPS://Example.com/path"})", true },
        { R"({"url":"file:///etc/passwd"})", false },
        { R"#({"url":"javascript:alert(1)"})#", false },
        { R"({"url":"qel-app://open"})", false },
        { R"({"url":"ftp://example.com/x"})", false },
        { R"({"url":""})", false },
        { R"({"url":"not a link"})", false },
        { R"({"url":42})", false },
        { "{}", false },
    };
    for (const Case& c : cases) {
        opened.clear();
        Diagnostics::Capture lines;
        handle(QStringLiteral("open-browser"), c.data);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.data;
        // A refused link logs this one line, while an opened link logs nothing.
        EXPECT_EQ(lines.lines(), c.opens ? QStringList() : QStringList { QStringLiteral("❌ openBrowser 参数不完整") })
            << c.data;
    }
}

TEST(FileDialogUploadPanelTest, OffersOneExistingFileFromTheStartingFolder)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("Documents/pick.txt"));
    ASSERT_TRUE(writeFile(path, "x"));
    FileDialogUploadPanel panel;
    // Runs the same dialog twice: first a file is picked, then the dialog is dismissed, which must
    // answer with ok false and no path.
    for (const bool accept : { true, false }) {
        std::optional<UploadFilePanel::Answer> answer;
        panel.present({ home.filePath(QStringLiteral("Documents")), QStringLiteral("请选择要上传的文件") },
            [&](const UploadFilePanel::Answer& given) { answer = given; });
        QFileDialog* dialog = nullptr;
        // The panel hands out no pointer to its dialog, so the test looks for the visible file
        // dialog among the application's top-level windows.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                dialog = found;
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->directory().absolutePath(), home.filePath(QStringLiteral("Documents")));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("请选择要上传的文件"));
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        if (accept) {
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog. Being virtual, the call
            // through the base still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            static_cast<QDialog*>(dialog)->reject();
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ok, accept);
        EXPECT_EQ(answer->path, accept ? std::optional(path) : std::nullopt);
        // No event loop runs between the two passes, so pending deferred deletions are carried out
        // by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
