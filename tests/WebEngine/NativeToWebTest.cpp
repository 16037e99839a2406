/*
 * Covers the way from native code into the page: the sender hands a message to
 * window.receiveNativeMessage and reports through a callback whether the page's function ran. The
 * sender and the processor are shared by the hosts of a test, and the sender talks to the host
 * made last. The tests check that binding, exact text, failures, and order across page loads, and
 * one also checks the page's own dialogs. Outcomes arrive later through the event loop, so a test
 * waits for them before reading what the page collected.
 */
#include "tests/WebEngine/WebEngineFixture.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>
#include <QWebEngineProfile>

using namespace qel;
using namespace qel::test;

namespace {
// The function returns 'seen' so that a test can tell the page's return value from a bare success.
const QByteArray receivingPage = R"HTML(<!doctype html><script>
window.received = [];
window.receiveNativeMessage = function (text) { window.received.push(text); return 'seen'; };
</script>)HTML";

// The result is empty when no answer came within five seconds, so callers check the optional
// before they look at the outcome inside it.
std::optional<ScriptOutcome> sendAndWait(Native2WebMessageSender& sender, const Native2WebMessage& message)
{
    std::optional<ScriptOutcome> outcome;
    sender.send(message, [&](const ScriptOutcome& result) { outcome = result; });
    waitUntil([&] { return outcome.has_value(); }, 5000);
    return outcome;
}
} // namespace

TEST_F(WebEngineTest, TheSenderIsBoundToTheNewestHostAndHandlersAreRegisteredOnce)
{
    EXPECT_TRUE(host->page()->profile()->isOffTheRecord());
    EXPECT_EQ(processor.handlers("debug-change-url").size(), 1);
    const auto setHandlers = processor.handlers("set").size();
    // Making a second host must leave the handler counts as they were; a handler registered twice
    // would act twice on one message.
    auto second = makeHost();
    EXPECT_EQ(processor.handlers("debug-change-url").size(), 1);
    EXPECT_EQ(processor.handlers("set").size(), setHandlers);
    ASSERT_TRUE(loadPage(*second, writePage("web/receive.html", receivingPage)));
    const auto outcome = sendAndWait(sender, Native2WebMessage("batch-control-status"));
    ASSERT_TRUE(outcome && outcome->succeeded());
    EXPECT_EQ(evaluate(*second, "window.received.length").toInt(), 1);
    // The binding lapses with the web view: nothing is queued for a later page.
    second.reset();
    // With no host bound the send is still answered, at the latest within the wait, by an error
    // with code -1.
    const auto afterwards = sendAndWait(sender, Native2WebMessage("batch-control-status"));
    ASSERT_TRUE(afterwards);
    ASSERT_TRUE(afterwards->error);
    EXPECT_EQ(afterwards->error->code, -1);
}

// The page's function gets the message's JSON text exactly, whatever its characters.
TEST_F(WebEngineTest, MessagesReachReceiveNativeMessageExactly)
{
    ASSERT_TRUE(loadPage(*host, writePage("web/receive.html", receivingPage)));
    const QString awkward = QString::fromUtf8("it's \"quoted\" \\ back\\\\slash \n\r\t line\u2028sep\u2029 "
                                              "设备名 ✅ 𝄞 </script> \\u0041 \x01");
    const Native2WebMessage message("response-adb", QString("id'1"),
        QJsonObject { { "name", awkward }, { "list", QJsonArray { awkward, 1.5, -7 } } });
    const auto outcome = sendAndWait(sender, message);
    ASSERT_TRUE(outcome && outcome->succeeded()) << outcome->error->localizedDescription().toStdString();
    EXPECT_EQ(outcome->value.toString(), "seen");
    // The raw text is compared, not the parsed message, so a change in escaping or key order would
    // show as well.
    EXPECT_EQ(evaluate(*host, "window.received[0]").toString(), message.toJSONString().value());

    // A reply's data is the text {"data": payload}, which the page parses once more.
    std::optional<ScriptOutcome> replied;
    sender.sendResponse("request-has-open-prev", QString("m7"), QJsonArray { "12", awkward },
        [&](const ScriptOutcome& result) { replied = result; });
    ASSERT_TRUE(waitUntil([&] { return replied.has_value(); }));
    // The inner parse yields the message, whose data is itself text; the outer parse turns that
    // into an object whose data is the payload array, and index 1 is the awkward string.
    EXPECT_EQ(evaluate(*host, "JSON.parse(JSON.parse(window.received[1]).data).data[1]").toString(), awkward);
    EXPECT_EQ(evaluate(*host, "JSON.parse(window.received[1]).macrequestid").toString(), "m7");
}

TEST_F(WebEngineTest, APageThatCannotReceiveIsReportedAsAFailure)
{
    struct Case {
        const char* name;
        QByteArray page;
        const char* expectedText;
    };
    // A function that throws must pass its own error text on, and a page without the function must
    // yield an error that names it.
    const QList<Case> cases = {
        { "throws",
            R"(<!doctype html><script>window.receiveNativeMessage = function () { throw new Error('page broke'); };</script>)",
            "page broke" },
        { "missing", "<!doctype html><p>no receiver</p>", "receiveNativeMessage" },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(loadPage(*host, writePage(QString("web/%1.html").arg(c.name), c.page))) << c.name;
        const auto outcome = sendAndWait(sender, Native2WebMessage("upload-log"));
        ASSERT_TRUE(outcome) << c.name;
        ASSERT_TRUE(outcome->error) << c.name;
        EXPECT_TRUE(outcome->error->localizedDescription().contains(c.expectedText)) << c.name;
        EXPECT_TRUE(diagnostics.contains("❌ JavaScript 执行失败: ")) << c.name;
    }
}

TEST_F(WebEngineTest, PageDialogsReachTheDialogPresenter)
{
    dialogs->confirmAnswer = false;
    dialogs->promptAnswer = QString("typed ✅");
    ASSERT_TRUE(loadPage(*host, writePage("web/dialogs.html", "<!doctype html><p>dialogs</p>")));
    // The three dialogs block the script until they are answered, so both answers are already
    // stored in the window when the evaluation returns.
    evaluate(*host, "alert('hello'); window.c = confirm('sure?'); window.p = prompt('name?', 'default'); 1");
    EXPECT_EQ(dialogs->calls, QStringList({ "alert:hello", "confirm:sure?", "prompt:name?|default" }));
    EXPECT_EQ(evaluate(*host, "window.c").toBool(), false);
    EXPECT_EQ(evaluate(*host, "window.p").toString(), "typed ✅");

    dialogs->confirmAnswer = true;
    // An empty answer stands for a cancelled prompt, which the page must see as null and not as an
    // empty string.
    dialogs->promptAnswer.reset();
    EXPECT_EQ(evaluate(*host, "confirm('again')").toBool(), true);
    EXPECT_TRUE(evaluate(*host, "prompt('cancel me') === null").toBool());
}

// Sends made in one turn share an evaluation; each still gets its own outcome, in order.
TEST_F(WebEngineTest, AThrowingMessageDoesNotTakeItsNeighboursWithIt)
{
    ASSERT_TRUE(loadPage(*host, writePage("web/picky.html", R"HTML(<!doctype html><script>
window.received = [];
window.receiveNativeMessage = function (text) {
  var m = JSON.parse(text);
  if (m.type === 'upload-state') throw new Error('not this one');
  window.received.push(m.type);
};
</script>)HTML")));
    // Outcomes are appended as the callbacks run, so their positions show the order of the
    // answers: index 1 has to be the message that the page rejects.
    QList<ScriptOutcome> outcomes;
    for (const char* type : { "upload-detail", "upload-state", "upload-complete" })
        sender.send(Native2WebMessage(type), [&](const ScriptOutcome& o) { outcomes.append(o); });
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }));
    EXPECT_TRUE(outcomes[0].succeeded());
    ASSERT_FALSE(outcomes[1].succeeded());
    EXPECT_TRUE(outcomes[1].error->localizedDescription().contains("not this one"));
    EXPECT_TRUE(outcomes[2].succeeded());
    EXPECT_EQ(evaluate(*host, "window.received.join(',')").toString(), "upload-detail,upload-complete");
}

// Sends made while a page loads go as scripts, those after it listens over the channel: the page
// gets them in the order they were made, and every send is answered, a document that goes
// before answering included.
TEST_F(WebEngineTest, SendsKeepTheirOrderAcrossTheLoadAndEveryOneIsAnswered)
{
    const QString numbered = writePage("web/numbered.html", R"HTML(<!doctype html><script>
window.received = [];
window.receiveNativeMessage = function (text) { window.received.push(JSON.parse(text).data.n); };
</script>)HTML");
    // Each send owns the slot of its number, so one that is never answered leaves its slot empty
    // and the wait below fails.
    QList<std::optional<ScriptOutcome>> outcomes(300);
    host->loadLocalFile(numbered);
    for (int n = 0; n < outcomes.size(); ++n) {
        sender.send(Native2WebMessage("upload-progress", std::nullopt, QJsonObject { { "n", n } }),
            [&outcomes, n](const ScriptOutcome& o) { outcomes[n] = o; });
        // Thirty pauses of about 10 ms spread the 300 sends out, so that they fall before, during
        // and after the load.
        if (n % 10 == 9)
            spin(10);
    }
    const auto answered
        = [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); }); };
    ASSERT_TRUE(waitUntil(answered, 10000));
    const QVariantList received = evaluate(*host, "window.received").toList();
    QList<int> succeeded;
    for (int n = 0; n < outcomes.size(); ++n) {
        if (outcomes[n]->succeeded())
            succeeded.append(n);
    }
    QList<int> arrived;
    for (const QVariant& n : received)
        arrived.append(n.toInt());
    // Early sends may fail, since no receiver need exist yet. Equality with the succeeded numbers
    // rules out a message lost after being reported as delivered, one that arrived despite a
    // reported failure, a duplicate and a swap.
    EXPECT_EQ(arrived, succeeded);
    // The page listened long before the last sends.
    ASSERT_FALSE(succeeded.isEmpty());
    EXPECT_EQ(succeeded.last(), outcomes.size() - 1);

    // There is no pause between these sends and the next load, so the old document can go while
    // answers are still due.
    QList<std::optional<ScriptOutcome>> cut(100);
    for (int n = 0; n < cut.size(); ++n)
        sender.send(Native2WebMessage("upload-progress", std::nullopt, QJsonObject { { "n", n } }),
            [&cut, n](const ScriptOutcome& o) { cut[n] = o; });
    host->loadLocalFile(writePage("web/other.html", "<!doctype html><p>other</p>"));
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(cut.begin(), cut.end(), [](const auto& o) { return o.has_value(); }); }, 10000));
    // Either result is allowed for a send cut off this way, but a failure must carry this one
    // text.
    for (const auto& outcome : cut)
        EXPECT_TRUE(outcome->succeeded() || outcome->error->localizedDescription() == "页面没有执行脚本");
}
