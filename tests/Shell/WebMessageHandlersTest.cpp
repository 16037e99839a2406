/*
 * Pins down which handler classes are created, in what order, and which message types each one
 * takes. A single table holds the expected classes and types. One test compares it with the list
 * from makeWebMessageHandlers; the other registers the handlers with a real processor and looks
 * the types up there. A type added or dropped in the program has to be changed in the table too,
 * or both tests fail.
 */
#include "qel/Shell/WebMessageHandlers.h"
#include "qel/Shell/CloudphoneMessageHandler.h"
#include "qel/Shell/DeviceApplicationHandler.h"
#include "qel/Shell/InstallMessageHandler.h"
#include "qel/Shell/LogMessageHandler.h"
#include "qel/Shell/MacroRecordHandler.h"
#include "qel/Shell/SettingMessageHandler.h"
#include "qel/Shell/WindowMessageHandler.h"
#include "qel/Web/DebugChangeURLMessageHandler.h"
#include "qel/Web/Web2NativeMessageProcessor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;

namespace {

struct Row {
    // Only a label for SCOPED_TRACE, so that a failure names its row.
    const char* handler;
    std::function<bool(const std::shared_ptr<Web2NativeMessageHandler>&)> isOfClass;
    QStringList types;
};

// Turns a class into a run-time check, so that rows for unrelated handler classes fit one vector.
// The cast yields null for a handler of another class and for a null pointer, so both count as a
// mismatch; a subclass of Handler would pass.
template <typename Handler> std::function<bool(const std::shared_ptr<Web2NativeMessageHandler>&)> of()
{
    return [](const std::shared_ptr<Web2NativeMessageHandler>& handler) {
        return std::dynamic_pointer_cast<Handler>(handler) != nullptr;
    };
}

// The handlers and their types, in the order they are registered.
const std::vector<Row>& registrationOrder()
{
    static const std::vector<Row> rows {
        { "log", of<LogMessageHandler>(), { "write-local-log", "request-upload-log" } },
        { "window", of<WindowMessageHandler>(),
            { "window-min", "window-max", "window-normal", "window-close", "change-wnd-size", "showWindFrame",
                "shield-title-dbclick", "request-can-open-prev", "request-can-open-max-prev", "request-has-open-prev",
                "start-update", "download-update", "open-upload", "start-upload", "close-upload",
                "request-upload-del-item", "open-browser" } },
        { "cloudphone", of<CloudphoneMessageHandler>(),
            { "add-cloundphone", "updata-token", "request-delete-cloundphone", "cloudphone-open",
                "cloudphone-open-at-exist", "close-all-cloudphone", "close-select-cloudphone", "more-cloudphone-open",
                "batch-request-preview", "request-adb", "local-preview-path", "batch-control",
                "batch-control-status" } },
        { "setting", of<SettingMessageHandler>(), { "set", "mac-get" } },
        { "install", of<InstallMessageHandler>(), { "batch-request-install", "query-transfile-task" } },
        { "device application", of<DeviceApplicationHandler>(),
            { "request-deivce-application", "control-deivce-application" } },
        { "macro", of<MacroRecordHandler>(),
            { "request-start-macro-record", "request-start-macro-command", "request-stop-macro-command" } },
        { "debug", of<DebugChangeURLMessageHandler>(), { "debug-change-url" } },
    };
    return rows;
}

TEST(WebMessageHandlers, OneHandlerOfEachClassInTheFixedOrder)
{
    TemporaryHome home;
    const auto debugHandler = std::make_shared<DebugChangeURLMessageHandler>();
    const QList<WebMessageHandlerEntry> entries = makeWebMessageHandlers(debugHandler);
    const std::vector<Row>& rows = registrationOrder();
    // Must stop the test on a mismatch, since the loop indexes entries by row number.
    ASSERT_EQ(size_t(entries.size()), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].handler);
        EXPECT_TRUE(rows[i].isOfClass(entries[qsizetype(i)].handler));
        QStringList types;
        for (Web2NativeMessageType type : entries[qsizetype(i)].types)
            types.append(rawValue(type));
        // List equality also compares the order, so swapping two types within a handler fails
        // here.
        EXPECT_EQ(types, rows[i].types);
    }
    // Compares pointers, not classes: the debug handler passed in must be the very object placed
    // last.
    EXPECT_EQ(entries.last().handler, debugHandler);
}

TEST(WebMessageHandlers, EveryRegisteredTypeHasTheOneHandlerOfItsClass)
{
    TemporaryHome home;
    Web2NativeMessageProcessor processor;
    registerWebMessageHandlers(processor, std::make_shared<DebugChangeURLMessageHandler>());
    QStringList handled;
    for (const Row& row : registrationOrder()) {
        SCOPED_TRACE(row.handler);
        std::shared_ptr<Web2NativeMessageHandler> first;
        for (const QString& type : row.types) {
            const Web2NativeMessageProcessor::HandlerList handlers = processor.handlers(type);
            // Guards the first() calls below, which need a non-empty list; a type claimed by two
            // handlers fails here as well.
            ASSERT_EQ(handlers.size(), 1) << type.toStdString();
            EXPECT_TRUE(row.isOfClass(handlers.first())) << type.toStdString();
            // The first type of the row fixes the instance that the row's other types must share.
            if (!first)
                first = handlers.first();
            EXPECT_EQ(handlers.first(), first) << type.toStdString();
        }
        handled += row.types;
    }
    // The other types of the page get no handler.
    QStringList registered = processor.registeredTypes();
    // Both lists are sorted because only membership matters here; a type registered beyond the
    // table makes them differ.
    registered.sort();
    handled.sort();
    EXPECT_EQ(registered, handled);
}

} // namespace
