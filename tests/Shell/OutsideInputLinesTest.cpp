/*
 * Feeds oversized and awkwardly shaped page messages to the message handlers and compares what is
 * logged with what is stored. The first test goes through the processor, which picks a handler by
 * type, and delivers each message both as an object and as JSON text. The second calls the setting
 * handler directly and looks for one exact line per message. Both read the fixture's capture,
 * which keeps growing during a test.
 */
#include "qel/Platform/Json.h"
#include "qel/Shell/LogMessageHandler.h"
#include "qel/Shell/SettingMessageHandler.h"
#include "qel/Web/Web2NativeMessageProcessor.h"
#include "tests/Shell/ShellFixture.h"

#include <QDir>
#include <QJsonDocument>

using namespace qel;
using namespace qel::test;

namespace {

// A page may post texts of any size: the lines quote a bounded prefix of them, and what is
// stored (the settings, the web log) is whole.
TEST_F(ShellFixture, APagesTextsAreQuotedBoundedAndStoredWhole)
{
    const QString logFolder = home.filePath(QStringLiteral("Documents/videoLogs"));
    // No clock or zone is set, so the log file's date is not known here and the file is found by
    // pattern further down.
    LogMessageHandler::Configuration logConfiguration;
    logConfiguration.folder = logFolder;
    logConfiguration.sender = &sender;
    Web2NativeMessageProcessor processor;
    auto settingHandler = std::make_shared<SettingMessageHandler>(settings, userTool, *communicator, sender);
    processor.registerHandler(Web2NativeMessageType::set, settingHandler);
    processor.registerHandler(Web2NativeMessageType::macGet, settingHandler);
    processor.registerHandler(
        Web2NativeMessageType::writeLocalLog, std::make_shared<LogMessageHandler>(logConfiguration));

    // One-byte characters make the length in characters and in UTF-8 bytes the same, 5242880,
    // which is the number expected in the cut-off marker.
    const QString big(5 * 1024 * 1024, QLatin1Char('v'));
    const QJsonObject inObject { { "a", big } };
    const QList<QJsonObject> messages {
        { { "type", "set" }, { "data", QJsonObject { { "key", "page-key" }, { "value", big } } } },
        { { "type", "set" }, { "data", QJsonObject { { "key", "sync-time" }, { "value", inObject } } } },
        { { "type", "set" }, { "data", QJsonObject { { "key", big }, { "value", "v" } } } },
        { { "type", "mac-get" }, { "data", QJsonObject { { "key", big }, { "requestid", "r" } } } },
        { { "type", "write-local-log" }, { "data", QJsonObject { { "msg", big } } } },
        { { "type", big } },
    };
    for (const QJsonObject& message : messages) {
        processor.process(message);
        processor.process(QString::fromUtf8(Json::compact(message)));
    }

    const QStringList lines = capture.lines();
    // Six messages delivered two ways give twelve as the least number of lines, which keeps the
    // length check below from passing on an empty capture.
    EXPECT_GE(lines.size(), 2 * messages.size());
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 1000) << line.left(100).toStdString();
    EXPECT_TRUE(capture.contains(QStringLiteral("⚙️ 设置: page-key = vvvv")));
    EXPECT_TRUE(capture.contains(QStringLiteral("…(5242880 bytes)")));
    EXPECT_TRUE(capture.contains(QStringLiteral("📝 写入日志: vvvv")));

    EXPECT_EQ(settings.string(QStringLiteral("page-key")), big);
    EXPECT_EQ(settings.string(QStringLiteral("sync-time")), QString::fromUtf8(Json::compact(inObject)));
    EXPECT_EQ(settings.string(big), QStringLiteral("v"));
    const QStringList logs = QDir(logFolder).entryList({ QStringLiteral("web-*.log") });
    ASSERT_EQ(logs.size(), 1);
    const QList<QByteArray> logLines = readFile(QDir(logFolder).filePath(logs.first())).split('\n');
    // The log message arrived twice, and the newline after the second entry leaves an empty third
    // piece, so only the first two are compared.
    ASSERT_EQ(logLines.size(), 3);
    for (qsizetype i = 0; i < 2; ++i)
        EXPECT_TRUE(logLines[i].endsWith(' ' + big.toUtf8()));
}

// The message's line reads as the message's compact JSON text, quoted, whatever its shape.
TEST_F(ShellFixture, ASetsMessageLineQuotesTheMessagesCompactText)
{
    SettingMessageHandler handler(settings, userTool, *communicator, sender);
    // Puts quotes, a backslash, a newline, non-ASCII text and an emoji before 400 letters, so
    // escaping and length are tried together, once as a value and once as a key.
    const QString awkward = QStringLiteral("it's \"quoted\" \\ \n 设备 😀 ") + QString(400, QLatin1Char('v'));
    const QList<QJsonObject> messages {
        { { "type", "set" }, { "data", QJsonObject { { "key", "k" }, { "value", "v" } } } },
        { { "type", "set" }, { "data", QJsonObject { { "key", "k\"2" }, { "value", awkward } } } },
        { { "type", "set" }, { "data", QJsonObject { { "key", awkward }, { "value", "v" } } } },
        { { "type", "set" }, { "data", QJsonObject { { "key", "k" }, { "value", "v" }, { "more", 1 } } } },
        { { "type", "set" }, { "data", QJsonObject { { "key", "k" }, { "other", "v" } } } },
        { { "type", "set" }, { "macrequestid", "r" }, { "data", QJsonObject { { "key", "k" }, { "value", "v" } } } },
        { { "type", "set" },
            { "data", QJsonObject { { "key", "sync-time" }, { "value", QJsonObject { { "a", 1 } } } } } },
    };
    for (const QJsonObject& object : messages) {
        SCOPED_TRACE(Json::compact(object).left(80).toStdString());
        const Web2NativeMessage message = *Web2NativeMessage::fromDictionary(object);
        // Marks where this message's lines begin, since the capture still holds the earlier ones.
        const qsizetype before = capture.lines().size();
        handler.handle(message);
        const QStringList lines = capture.lines().mid(before);
        // contains on a string list compares whole elements, so the line must equal this text
        // exactly, extra members such as more and macrequestid included.
        EXPECT_TRUE(lines.contains(QStringLiteral("🔍 获取: ") + quotedJson(object))) << lines.join('\n').toStdString();
    }
}

} // namespace
