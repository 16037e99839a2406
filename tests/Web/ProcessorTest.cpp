/*
 * Checks how the processor routes page messages to registered handlers and what it reports when it
 * cannot. Messages arrive as JSON text or as a ready QJsonObject, and handlers append to one
 * shared log, so the order of calls can be compared as a list.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Web/Web2NativeMessageProcessor.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {
// Records into a log shared by several handlers, so that their order shows.
class LoggingHandler : public Web2NativeMessageHandler {
public:
    LoggingHandler(QString name, QStringList& log)
        : name_(std::move(name))
        , log_(log)
    {
    }
    void handle(const Web2NativeMessage& message) override { log_.append(name_ + ":" + message.type); }

private:
    QString name_;
    // A reference, so the list must stay alive for as long as handle() may be called.
    QStringList& log_;
};
} // namespace

TEST(Web2NativeMessageProcessorTest, DispatchesToTheHandlersOfTheTypeInRegistrationOrder)
{
    Web2NativeMessageProcessor processor;
    QStringList log;
    auto first = std::make_shared<LoggingHandler>("first", log);
    auto second = std::make_shared<LoggingHandler>("second", log);
    processor.registerHandler(Web2NativeMessageType::set, first);
    processor.registerHandler(Web2NativeMessageType::set, second);
    processor.registerHandler(Web2NativeMessageType::macGet, first);
    // Registering the same handler again adds a second entry instead of replacing the first, so
    // one "set" message runs first, second, first.
    processor.registerHandler(Web2NativeMessageType::set, first);

    Diagnostics::Capture capture;
    processor.process(QString(R"({"type":"set"})"));
    processor.process(QJsonObject { { "type", "mac-get" } });
    EXPECT_EQ(log, QStringList({ "first:set", "second:set", "first:set", "first:mac-get" }));
    EXPECT_TRUE(capture.contains("type类型 set 的处理器"));
}

TEST(Web2NativeMessageProcessorTest, UnhandledAndUnparsableMessagesAreOnlyReported)
{
    Web2NativeMessageProcessor processor;
    QStringList log;
    processor.registerHandler(Web2NativeMessageType::set, std::make_shared<LoggingHandler>("h", log));
    Diagnostics::Capture capture;
    processor.process(QString(R"({"type":"page-loaded"})"));
    // Types are matched exactly: another case or a trailing space finds no handler, though the
    // message itself parses.
    processor.process(QString(R"({"type":"Set"})"));
    processor.process(QString(R"({"type":"set ","data":1})"));
    // The text lacks its last closing brace and the object after it has no type, which makes the
    // two parse failures counted below.
    processor.process(QString(R"({"type":"add-cloundphone","data":{"userInfo":{"token":"secret-token-1"}})"));
    processor.process(QJsonObject { { "data", QJsonObject { { "token", "secret-token-2" } } } });
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(capture.contains("⚠️ 未找到类型 page-loaded 的处理器"));
    EXPECT_TRUE(capture.contains("⚠️ 未找到类型 Set 的处理器"));
    EXPECT_TRUE(capture.contains("⚠️ 未找到类型 set  的处理器"));
    EXPECT_EQ(capture.lines().filter("❌ 消息解析失败: ").size(), 2);
    // The page's data carries tokens: a failure shows how big it was, never what it held.
    EXPECT_FALSE(capture.contains("secret-token"));
}
