/*
 * Checks how a handler turns a page's log messages into day files on disk, prunes old files and
 * uploads the folder on request. The fixture owns a temporary home, a settable time and a
 * recording page, and makeHandler wires them in. Results are read from three places: the files,
 * the captured diagnostic lines and the messages the page received. Writes are checked as soon as
 * handle returns, while an upload goes on afterwards and has to be waited for. The upload test
 * adds a fake object store and an uploader whose credential is set beforehand.
 */
#include "qel/Shell/LogMessageHandler.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/FileUploader.h"
#include "qel/Web/Web2NativeMessage.h"
#include "tests/Shell/ShellFixture.h"
#include "tests/support/S3Fake.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace qel;
using namespace qel::test;

namespace {

Web2NativeMessage message(const QString& type, const QJsonObject& data = {})
{
    Web2NativeMessage made;
    made.type = type;
    made.data = data;
    return made;
}

Web2NativeMessage logLine(const QString& text)
{
    return message(QStringLiteral("write-local-log"), { { QStringLiteral("msg"), text } });
}

class LogMessageHandlerTest : public ::testing::Test {
protected:
    LogMessageHandlerTest() { sender.setWebView(&page); }

    // The clock lambda captures the fixture and reads now at each call, so changing now after the
    // handler is built still takes effect, and the handler must not outlive the fixture. The
    // uploader stays null except in the test that sends files.
    std::unique_ptr<LogMessageHandler> makeHandler(FileUploader* uploader = nullptr)
    {
        LogMessageHandler::Configuration configuration;
        configuration.folder = folder;
        configuration.clock = [this] { return now; };
        configuration.timeZone = zone;
        configuration.sender = &sender;
        configuration.uploader = uploader;
        return std::make_unique<LogMessageHandler>(configuration);
    }

    // Ages count back from now, the time the handler also sees, so a test that changes now must do
    // it before calling this. A failed ASSERT here leaves only this helper, not the calling test.
    void writeAged(const QString& name, qint64 ageSeconds)
    {
        const QString path = QDir(folder).filePath(name);
        ASSERT_TRUE(writeFile(path, name.toUtf8()));
        QFile file(path);
        // setFileTime needs an open file, and ReadWrite opens it without emptying what was just
        // written.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("Documents/videoLogs"));
    QTimeZone zone { QByteArrayLiteral("Asia/Shanghai") };
    // Two seconds before local midnight, which is 15:59:58 UTC, so a few added seconds change the
    // file's date while the UTC stamp stays on the 19th.
    QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(23, 59, 58), zone);
    RecordingPage page;
    // Declared after page, so it is destroyed first and its pointer to the page stays valid.
    Native2WebMessageSender sender;
};

TEST_F(LogMessageHandlerTest, LinesCarryTheUtcStampAndFilesTheLocalDate)
{
    // 15:30 UTC is 23:30 in the zone, so in the first case both dates are the 19th and only the
    // second case tells them apart. The text is written as UTF-8 with its markup unescaped.
    struct Case {
        QDateTime moment;
        QString file;
        QByteArray line;
    } cases[] = {
        { QDateTime(QDate(2026, 12, 19), QTime(15, 30, 0), QTimeZone::utc()), "web-2026-12-19.log",
            "20261219T153000Z 你好 <b>\n" },
        // 01:00 in a zone eight hours ahead is still the previous day in UTC.
        { QDateTime(QDate(2026, 12, 20), QTime(1, 0, 0), zone), "web-2026-12-20.log", "20261219T170000Z 你好 <b>\n" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogMessageHandler::fileName(c.moment, zone), c.file);
        EXPECT_EQ(LogMessageHandler::line(c.moment, QStringLiteral("你好 <b>")), c.line);
    }
}

TEST_F(LogMessageHandlerTest, MessagesOfOneDayShareAFileInOrderAndMidnightStartsANewOne)
{
    auto handler = makeHandler();
    Diagnostics::Capture capture;
    handler->handle(logLine(QStringLiteral("first")));
    now = now.addSecs(1);
    handler->handle(logLine(QStringLiteral("second")));
    now = now.addSecs(2); // 00:00:01 local on the 20th
    handler->handle(logLine(QStringLiteral("third")));
    // A msg that is not text writes nothing: four messages are handled, yet three write lines are
    // expected below.
    handler->handle(message(QStringLiteral("write-local-log"), { { QStringLiteral("msg"), 42 } }));

    EXPECT_EQ(
        readFile(folder + QStringLiteral("/web-2026-12-19.log")), "20261219T155958Z first\n20261219T155959Z second\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/web-2026-12-20.log")), "20261219T160001Z third\n");
    EXPECT_EQ(capture.lines().filter(QStringLiteral("📝 写入日志: ")).size(), 3);
    EXPECT_TRUE(page.messages.isEmpty());
}

TEST_F(LogMessageHandlerTest, AFullDiskLosesTheLineWholeWithItsReasonAndKeepsTheFileWhole)
{
    auto handler = makeHandler();
    handler->handle(logLine(QStringLiteral("first")));
    const QString path = folder + QStringLiteral("/web-2026-12-19.log");
    const QByteArray before = readFile(path);
    Diagnostics::Capture capture;
    {
        // The file holds 23 bytes, so the limit is 123, while the new line needs 17 for stamp and
        // space, 500 for the text and 1 for the newline, 518 together. Part of it would fit, so a
        // torn line is possible and the comparison with before can catch it.
        FileSizeLimit full(before.size() + 100);
        handler->handle(logLine(QString(500, QLatin1Char('x'))));
    }
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 写入日志失败: ") + FileSizeLimit::reason()))
        << capture.joined().toStdString();
    EXPECT_EQ(readFile(path), before);
    // Once the limit's scope has ended, the same handler goes on writing, directly after the old
    // content.
    handler->handle(logLine(QStringLiteral("after")));
    EXPECT_EQ(readFile(path), before + "20261219T155958Z after\n");
}

TEST_F(LogMessageHandlerTest, PruningDeletesOnlyRegularFilesOlderThanThreeDays)
{
    QDir().mkpath(folder);
    // One second past three days, 259201 seconds, is enough to be deleted; recent.log at 255600
    // seconds is an hour short and stays.
    writeAged(QStringLiteral("old.log"), 3 * 86400 + 1);
    writeAged(QStringLiteral("recent.log"), 2 * 86400 + 23 * 3600);
    writeAged(QStringLiteral(".hidden-old.log"), 10 * 86400);
    QDir().mkpath(folder + QStringLiteral("/sdk"));
    writeAged(QStringLiteral("sdk/nested-old.log"), 10 * 86400);
    // The link's target is old enough to go, but the link itself is not a regular file and has to
    // remain.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/old.log"), folder + QStringLiteral("/link.log")));

    // At the next write.
    makeHandler()->handle(logLine(QStringLiteral("x")));

    // Hidden is needed to see .hidden-old.log, and System to see link.log, which dangles once
    // old.log is gone.
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left,
        QStringList({ QStringLiteral(".hidden-old.log"), QStringLiteral("link.log"), QStringLiteral("recent.log"),
            QStringLiteral("sdk"), QStringLiteral("web-2026-12-19.log") }));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/sdk/nested-old.log")));
}

TEST_F(LogMessageHandlerTest, AnEmptyOrMissingFolderAnswersAnUploadRequestWithNothing)
{
    auto handler = makeHandler();
    Diagnostics::Capture capture;
    handler->handle(message(QStringLiteral("request-upload-log")));
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 读取日志目录失败: ") + qt_error_string(ENOENT)))
        << capture.joined().toStdString();
    // A file where the folder belongs cannot be listed either, and says why.
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    handler->handle(message(QStringLiteral("request-upload-log")));
    EXPECT_TRUE(capture.contains(QStringLiteral("❌ 读取日志目录失败: ") + qt_error_string(ENOTDIR)))
        << capture.joined().toStdString();
    ASSERT_TRUE(QFile::remove(folder));
    // mkpath also creates the log folder itself, which can now be listed but holds only a
    // directory and, after the next line, a hidden file; neither counts as uploadable.
    QDir().mkpath(folder + QStringLiteral("/only-a-folder"));
    writeFile(folder + QStringLiteral("/.hidden"), "x");
    handler->handle(message(QStringLiteral("request-upload-log")));
    EXPECT_TRUE(capture.contains(QStringLiteral("⚠️ 没有可上传的日志文件")));
    spin(30);
    EXPECT_TRUE(page.messages.isEmpty());
}

TEST_F(LogMessageHandlerTest, UploadsEveryFileInListingOrderSkippingAFailureAndEndsComplete)
{
    const QString bucket = QStringLiteral("qel-logs");
    const QString endpoint = QStringLiteral("obs.cn-north-4.example.com");
    S3Fake store { bucket, endpoint, QStringLiteral("cn-north-4") };
    store.allow({ QStringLiteral("AK"), QStringLiteral("SK"), QStringLiteral("TOKEN") });
    FileUploader::Environment environment;
    environment.rsaPublicKey = TestCrypto::RsaKeyPair::shared().publicKeyBase64();
    environment.objectStoreBaseUrl = store.baseUrl();
    environment.storedUserId = [] { return std::optional<QString>(QStringLiteral("u42")); };
    FileUploader uploader(environment);
    OBSConfig credential;
    credential.ak = QStringLiteral("AK");
    credential.sk = QStringLiteral("SK");
    credential.token = QStringLiteral("TOKEN");
    credential.bucket = bucket;
    credential.endPoint = endpoint;
    credential.validSecond = 3600;
    credential.expiredAt = QDateTime::currentSecsSinceEpoch() + 3600;
    uploader.setCredentialConfig(credential);

    // The fixture's date is fixed, so now moves to the real time, which the credential's expiry
    // also uses, before writeAged needs it.
    now = QDateTime::currentDateTime();
    QDir().mkpath(folder + QStringLiteral("/sub"));
    for (const char* name : { "web-2026-12-18.log", "web-2026-12-19.log", "sdk-video.log" }) {
        writeAged(QString::fromLatin1(name), 3600);
    }
    writeFile(folder + QStringLiteral("/.hidden.log"), "hidden");
    // Unsorted order depends on the file system, so the expected order is taken from the folder
    // itself. The flags leave out sub and the hidden file, hence three names.
    QStringList listed = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    ASSERT_EQ(listed.size(), 3);

    // The failure hits the next request, the upload of the first listed file; the other two must
    // still follow.
    store.failNext(500, "<Error><Code>InternalError</Code></Error>");
    auto handler = makeHandler(&uploader);
    Diagnostics::Capture capture;
    handler->handle(message(QStringLiteral("request-upload-log")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !page.messages.isEmpty()
                && page.messages.last().value("data").toObject().value("state") == "complete";
        },
        8000));

    // These lines give the order and include the file that fails. The store's keys are sorted
    // below and show only which files arrived.
    QStringList uploadedInOrder;
    for (const QString& line : capture.lines().filter(QStringLiteral("📄 上传日志文件: ")))
        uploadedInOrder.append(line.mid(QStringLiteral("📄 上传日志文件: ").size()));
    EXPECT_EQ(uploadedInOrder, listed);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("❌ requestUploadLog: ")).size(), 1);
    QStringList stored = store.keys();
    stored.sort();
    QStringList expected;
    // Starts at 1 because the first listed file met the failure. A key looks like
    // ios-client-log/u42/Mac/sdk-video.log, with the stored user id in the middle.
    for (qsizetype i = 1; i < listed.size(); ++i)
        expected.append(QStringLiteral("ios-client-log/u42/Mac/") + listed.at(i));
    expected.sort();
    EXPECT_EQ(stored, expected);

    const QList<QJsonObject> sent = page.messages;
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.first().value("data").toObject(), QJsonObject({ { "state", "ready" } }));
    for (const QJsonObject& one : sent) {
        EXPECT_EQ(one.value("type").toString(), QStringLiteral("upload-log"));
        const QJsonObject data = one.value("data").toObject();
        if (data.value("state") == "uploading") {
            EXPECT_FALSE(data.contains("progress"));
        }
    }
    // A failed file neither suppresses the closing message nor adds a second one.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                  [](const QJsonObject& o) { return o.value("data").toObject().value("state") == "complete"; }),
        1);
}

} // namespace
