/*
 * Runs the packaged web page without the native client and plays the client's part itself. A
 * script injected before the page's own collects what the page posts; posted() fetches and clears
 * that list, and deliver() calls the page's receiveNativeMessage as the client would. The tests
 * click through the page's controls, compare the posted messages with the expected ones, and check
 * what the page shows after an answer. Because posted() empties the list, each call marks the end
 * of a step, and the order of the steps matters.
 */
#include "qel/Platform/Bundle.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestSupport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// The packaged page with a stand-in channel that records what it posts.
class PackagedPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        QWebEngineScript channel;
        channel.setName(QStringLiteral("recorder"));
        channel.setInjectionPoint(QWebEngineScript::DocumentCreation);
        channel.setWorldId(QWebEngineScript::MainWorld);
        channel.setSourceCode(QStringLiteral("window.__posted = [];"
                                             "window.webkit = {messageHandlers: {web2native: {postMessage: function "
                                             "(t) { window.__posted.push(t); }}}};"));
        page.scripts().insert(channel);
        // A failed load leaves this false, so it runs into the 20-second limit and ends at the
        // assertion below.
        bool loaded = false;
        const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        page.load(QUrl::fromLocalFile(Bundle::main().resourcePath(QStringLiteral("web/index.html"))));
        const bool finished = waitUntil([&] { return loaded; }, 20000);
        // The slot writes to a local of this method, so it is disconnected before the assertion,
        // which may return early.
        QObject::disconnect(connection);
        ASSERT_TRUE(finished);
    }

    // A script without a result fails the test but lets it go on with a null value, which converts
    // to an empty string, zero or false in the callers.
    QVariant run(const QString& script)
    {
        const std::optional<QVariant> result = runScript(page, script, 10000);
        EXPECT_TRUE(result) << script.toStdString();
        return result.value_or(QVariant());
    }

    // Every message posted since the last call.
    QList<QJsonObject> posted()
    {
        // splice(0) returns the entries and empties the list in a single script, so no post can
        // slip in between reading and clearing. The page posts JSON text, so the result is an
        // array of strings, each of which needs a parse of its own.
        const QString texts = run(QStringLiteral("JSON.stringify(window.__posted.splice(0))")).toString();
        QList<QJsonObject> messages;
        for (const QJsonValue& text : QJsonDocument::fromJson(texts.toUtf8()).array())
            messages.append(QJsonDocument::fromJson(text.toString().toUtf8()).object());
        return messages;
    }

    // The client's answer to one "mac-get" request.
    void answer(const QJsonObject& request, const QString& value)
    {
        deliver({ { QStringLiteral("type"), QStringLiteral("response-mac-get") },
            { QStringLiteral("data"),
                QJsonObject { { QStringLiteral("requestid"), request[QStringLiteral("requestid")] },
                    { QStringLiteral("value"), value } } } });
    }

    void deliver(const QJsonObject& message)
    {
        const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
        // The text has to become a script string literal. Qt writes JSON only for arrays and
        // objects, so it is wrapped in an array and the brackets are cut off: {"a":1} becomes
        // ["{\"a\":1}"] and then "{\"a\":1}".
        run(QStringLiteral("window.receiveNativeMessage(%1)")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1)));
    }

    // Declared before the page so that it is destroyed after it; a profile has to outlive the
    // pages that use it.
    QWebEngineProfile profile;
    QWebEnginePage page { &profile };
};

TEST_F(PackagedPage, DrivesTheBridgeLikeTheServiceInterface)
{
    // At load the page asks for the image server's port and what was typed at the last add;
    // nothing was.
    QList<QJsonObject> messages = posted();
    ASSERT_EQ(messages.size(), 3);
    QStringList keys;
    for (const QJsonObject& message : messages) {
        EXPECT_EQ(message[QStringLiteral("type")], QStringLiteral("mac-get"));
        const QJsonObject request = message[QStringLiteral("data")].toObject();
        keys.append(request[QStringLiteral("key")].toString());
        // The port given here must turn up in the preview address further down; the other two keys
        // get an empty value, meaning that nothing was kept.
        answer(request, keys.last() == QStringLiteral("screenshotHttpPort") ? QStringLiteral("9993") : QString());
    }
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("screenshotHttpPort"), QStringLiteral("frontend-new-login-info"),
            QStringLiteral("frontend-device-lines") }));
    // Empty answers must not make the page announce any phones.
    EXPECT_TRUE(posted().isEmpty());

    // One line has all four fields and the other only an id and a name, so both forms are covered.
    // The doubled backslash leaves \n for the script, which turns it into a line break in the
    // field.
    run(QStringLiteral("document.getElementById('uid').value = 'u1';"
                       "document.getElementById('token').value = 't0k';"
                       "document.getElementById('device-lines').value = '101,甲,10.0.0.5,5555\\n102,乙';"
                       "document.getElementById('add-devices').click();"));
    // The fields are kept before the phones are announced: the user under the login key.
    messages = posted();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0][QStringLiteral("type")], QStringLiteral("set"));
    const QJsonObject login = messages[0][QStringLiteral("data")].toObject();
    EXPECT_EQ(login[QStringLiteral("key")], QStringLiteral("frontend-new-login-info"));
    // The one token typed is stored under both token and sign, while the announcement below
    // carries it only as token.
    EXPECT_EQ(QJsonDocument::fromJson(login[QStringLiteral("value")].toString().toUtf8()).object(),
        (QJsonObject { { QStringLiteral("uid"), QStringLiteral("u1") },
            { QStringLiteral("token"), QStringLiteral("t0k") }, { QStringLiteral("sign"), QStringLiteral("t0k") } }));
    EXPECT_EQ(messages[1][QStringLiteral("data")].toObject(),
        (QJsonObject { { QStringLiteral("key"), QStringLiteral("frontend-device-lines") },
            { QStringLiteral("value"), QStringLiteral("101,甲,10.0.0.5,5555\n102,乙") } }));
    EXPECT_EQ(messages[2][QStringLiteral("type")], QStringLiteral("add-cloundphone"));
    const QJsonObject added = messages[2][QStringLiteral("data")].toObject();
    EXPECT_EQ(added[QStringLiteral("userInfo")].toObject(),
        (QJsonObject {
            { QStringLiteral("uid"), QStringLiteral("u1") }, { QStringLiteral("token"), QStringLiteral("t0k") } }));
    const QJsonArray devices = added[QStringLiteral("deviceArr")].toArray();
    ASSERT_EQ(devices.size(), 2);
    // The id and port are typed as text but must be posted as numbers: toInt gives 0 for a JSON
    // string.
    EXPECT_EQ(devices[0].toObject()[QStringLiteral("deviceId")].toInt(), 101);
    EXPECT_EQ(devices[0].toObject()[QStringLiteral("ip")], QStringLiteral("10.0.0.5"));
    EXPECT_EQ(devices[0].toObject()[QStringLiteral("port")].toInt(), 5555);

    // The first button opens only the first row, 101. Ticking every box then makes both phones the
    // target of the next three buttons, and 102 is chosen as the main device before
    // synchronisation starts.
    run(QStringLiteral("document.querySelector('#device-rows tr button').click();"
                       "document.querySelectorAll('#device-rows input[type=checkbox]').forEach(b => b.checked = true);"
                       "document.getElementById('open-selected').click();"
                       "document.getElementById('close-selected').click();"
                       "document.getElementById('refresh-previews').click();"
                       "document.getElementById('main-device').value = '102';"
                       "document.getElementById('sync-start').click();"
                       "document.getElementById('sync-pause').click();"
                       "document.getElementById('setting-key').value = 'close-panel';"
                       "document.getElementById('setting-value').value = 'min';"
                       "document.getElementById('setting-save').click();"));
    messages = posted();
    QStringList types;
    for (const QJsonObject& message : messages)
        types.append(message[QStringLiteral("type")].toString());
    // Seven of the clicks post something, and each must post exactly one message, in the order of
    // the clicks.
    EXPECT_EQ(types,
        (QStringList { QStringLiteral("cloudphone-open"), QStringLiteral("more-cloudphone-open"),
            QStringLiteral("close-select-cloudphone"), QStringLiteral("batch-request-preview"),
            QStringLiteral("batch-control"), QStringLiteral("batch-control-status"), QStringLiteral("set") }));
    // The checks below index up to 6, so a wrong count has to end the test here.
    ASSERT_EQ(messages.size(), 7);
    EXPECT_EQ(messages[0][QStringLiteral("data")].toObject(),
        (QJsonObject { { QStringLiteral("deviceId"), 101 }, { QStringLiteral("devicename"), QStringLiteral("甲") } }));
    EXPECT_TRUE(messages[1][QStringLiteral("data")].toObject()[QStringLiteral("isSort")].toBool());
    EXPECT_EQ(messages[2][QStringLiteral("data")].toObject()[QStringLiteral("deviceArr")], (QJsonArray { 101, 102 }));
    EXPECT_EQ(messages[3][QStringLiteral("data")].toObject()[QStringLiteral("deviceArr")], (QJsonArray { 101, 102 }));
    const QJsonObject sync = messages[4][QStringLiteral("data")].toObject();
    EXPECT_EQ(sync[QStringLiteral("mainDevice")].toObject()[QStringLiteral("deviceId")].toInt(), 102);
    // Both phones are ticked, but the main device is left out of the list it controls: without 102
    // only 101 remains.
    EXPECT_EQ(sync[QStringLiteral("deviceArr")], (QJsonArray { QJsonObject { { QStringLiteral("deviceId"), 101 } } }));
    // Pausing posts status 0, the same number that the page shows as paused when it is reported
    // back.
    EXPECT_EQ(messages[5][QStringLiteral("data")].toObject()[QStringLiteral("status")].toInt(), 0);
    EXPECT_EQ(messages[6][QStringLiteral("data")].toObject(),
        (QJsonObject { { QStringLiteral("key"), QStringLiteral("close-panel") },
            { QStringLiteral("value"), QStringLiteral("min") } }));

    // A preview comes from the image server on the saved port.
    deliver({ { QStringLiteral("type"), QStringLiteral("batch-response-preview") },
        { QStringLiteral("data"),
            QJsonObject { { QStringLiteral("deviceId"), 102 }, { QStringLiteral("rotation"), 90 } } } });
    // Only the start is compared, because the value after t= is the page's own and not known here.
    EXPECT_TRUE(run(QStringLiteral("document.getElementById('preview-102').getAttribute('src')"))
                    .toString()
                    .startsWith(QStringLiteral("http://127.0.0.1:9993/screenshot?deviceId=102&t=")));

    // The open-device query's answer is JSON text of {"data": [...]}.
    run(QStringLiteral("document.getElementById('query-open').click();"));
    messages = posted();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][QStringLiteral("type")], QStringLiteral("request-has-open-prev"));
    // The answer repeats the request id that the page made up, so that the page can match it to
    // its query.
    deliver({ { QStringLiteral("type"), QStringLiteral("request-has-open-prev") },
        { QStringLiteral("macrequestid"), messages[0][QStringLiteral("macrequestid")] },
        { QStringLiteral("data"), QStringLiteral("{\"data\":[\"101\"]}") } });
    // The page may handle the answer after receiveNativeMessage has returned, so the event loop
    // runs briefly before the text is read.
    spin(50);
    EXPECT_EQ(run(QStringLiteral("document.getElementById('open-devices').textContent")).toString(),
        QStringLiteral("已打开：101"));
}

// What was typed at the last add comes back at the next start, and its phones are announced
// again so that they open at once.
TEST_F(PackagedPage, WhatWasTypedAtTheLastAddComesBack)
{
    // Token and sign differ here, unlike in what the page itself saves, so the checks can tell
    // which of the two is brought back.
    const QHash<QString, QString> kept {
        { QStringLiteral("frontend-new-login-info"), QStringLiteral(R"({"uid":"u1","token":"t0k","sign":"s1gn"})") },
        { QStringLiteral("frontend-device-lines"), QStringLiteral("101,甲,10.0.0.5,5555\n102,乙") },
    };
    for (const QJsonObject& message : posted()) {
        const QJsonObject request = message[QStringLiteral("data")].toObject();
        // The port is not among the kept keys, so value() gives an empty string and that request
        // is answered too.
        answer(request, kept.value(request[QStringLiteral("key")].toString()));
    }
    const auto field = [&](const char* id) {
        return run(QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(id))).toString();
    };
    EXPECT_EQ(field("uid"), QStringLiteral("u1"));
    // The kept sign wins over the kept token, both in this field and in the announcement below.
    EXPECT_EQ(field("token"), QStringLiteral("s1gn"));
    EXPECT_EQ(field("device-lines"), QStringLiteral("101,甲,10.0.0.5,5555\n102,乙"));
    EXPECT_EQ(run(QStringLiteral("document.querySelectorAll('#device-rows tr').length")).toInt(), 2);
    const QList<QJsonObject> messages = posted();
    // The announcement is the only post: restoring the fields must not save them again.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][QStringLiteral("type")], QStringLiteral("add-cloundphone"));
    const QJsonObject added = messages[0][QStringLiteral("data")].toObject();
    EXPECT_EQ(added[QStringLiteral("userInfo")].toObject(),
        (QJsonObject {
            { QStringLiteral("uid"), QStringLiteral("u1") }, { QStringLiteral("token"), QStringLiteral("s1gn") } }));
    EXPECT_EQ(added[QStringLiteral("deviceArr")].toArray().size(), 2);
}

// The synchronisation line shows the state the page asked for and every state it is told.
TEST_F(PackagedPage, SynchronisationStatusFollowsRequestsAndReports)
{
    // Lines without an address are enough for this test; 101 is made the main device before
    // synchronisation is started.
    run(QStringLiteral("document.getElementById('device-lines').value = '101,甲\\n102,乙';"
                       "document.getElementById('add-devices').click();"
                       "document.getElementById('main-device').value = '101';"));
    const auto status
        = [&] { return run(QStringLiteral("document.getElementById('sync-status').textContent")).toString(); };
    // The clicks build on each other, from start through pause and resume to stop. Nothing is
    // delivered in between, so the shown text can come only from the page's own request, and each
    // state differs from the one before it.
    const std::pair<QString, QString> clicks[] = {
        { "sync-start", "同步中" },
        { "sync-pause", "已暂停" },
        { "sync-resume", "同步中" },
        { "sync-stop", "未同步" },
    };
    for (const auto& [button, shown] : clicks) {
        run(QStringLiteral("document.getElementById('%1').click();").arg(button));
        EXPECT_EQ(status(), shown) << button.toStdString();
    }
    // Spelling out the first pair gives the list its element type, which the bare braces after it
    // could not. The clicks ended at not synchronised, so 1, 0 and 2 each have to change the text,
    // and an ignored report would show.
    for (const auto& [reported, shown] : { std::pair { 1, "同步中" }, { 0, "已暂停" }, { 2, "未同步" } }) {
        deliver({ { QStringLiteral("type"), QStringLiteral("batch-control-status") },
            { QStringLiteral("data"), QJsonObject { { QStringLiteral("status"), reported } } } });
        EXPECT_EQ(status(), QString::fromUtf8(shown)) << reported;
    }
}

} // namespace
