/*
 * Drives error reporting from configuration to the wire. SentryService reads its settings from a
 * bundle's Info.plist, starts a SentryClient and keeps that client's tags, user and breadcrumbs
 * current; the client then posts envelopes to a loopback server, where the tests inspect them.
 * Tags and breadcrumbs offered before the start are dropped, so the order of calls matters. Crash
 * reports take a longer way: one client writes a report into a folder, and the next client started
 * on that folder sends it. The tests at the end check the time formatter and the DSN parser by
 * themselves.
 */
#include "qel/Services/SentryService.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/NotificationCenter.h"
#include "qel/Services/SignalSafeTime.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace qel;
using namespace qel::test;

namespace {

// A bundle whose Info.plist holds the given string keys.
class FakeBundle {
public:
    // Keys and values go into the XML unescaped, so they must not contain characters such as & or
    // <.
    explicit FakeBundle(const QMap<QString, QString>& keys)
    {
        QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
        for (auto it = keys.begin(); it != keys.end(); ++it)
            xml += "<key>" + it.key().toUtf8() + "</key><string>" + it.value().toUtf8() + "</string>";
        xml += "</dict></plist>";
        writeFile(dir_.filePath("qel.app/Contents/Info.plist"), xml);
        Bundle::setMainBundlePathOverride(dir_.filePath("qel.app"));
    }
    // The body of a destructor runs before its members are destroyed, so the override is switched
    // back while the temporary folder still exists.
    ~FakeBundle() { Bundle::setMainBundlePathOverride(builtBundlePath()); }

private:
    QTemporaryDir dir_;
};

// The user part is the public key and the last path segment the project, so events for this DSN
// arrive at /api/42/envelope/.
QString dsnFor(const LoopbackServer& server)
{
    return QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(server.port());
}

// Handy for looking up values, but a map sorts its keys and merges duplicates, so a test of tag
// order has to walk tags() itself.
QMap<QString, QString> tagMap(const SentryClient& client)
{
    QMap<QString, QString> map;
    for (const auto& [key, value] : client.tags())
        map.insert(key, value);
    return map;
}

// The order of the members matters: the bundle's text needs the server's port, and the service
// needs the client and the home. Destruction runs in reverse, so the service goes before the
// client it refers to.
struct Started {
    LoopbackServer server;
    TemporaryHome home;
    // Blanks and a newline surround the DSN on purpose. Events still arrive through it, so the
    // service has to trim the value.
    FakeBundle bundle { { { "SENTRY_DSN", "  " + dsnFor(server) + "\n" }, { "CFBundleIdentifier", "com.qel.test" },
        { "CFBundleShortVersionString", "2.3.10.7" }, { "CFBundleVersion", "55" } } };
    SentryClient client;
    std::optional<SentryService::StoredUser> user;
    // The lambda reads the member at the time of each call, so a test signs a user in or out by
    // assigning user and posting a notification.
    SentryService service { client, [this] { return user; }, { QString(), home.filePath("crashes"), false } };
};

} // namespace

TEST(SentryServiceTest, WithoutDsnStartsOnceAndDropsEverything)
{
    // A DSN made of blanks counts as none.
    FakeBundle bundle({ { "SENTRY_DSN", "   " } });
    SentryClient client;
    SentryService service(client, {}, {});
    Diagnostics::Capture capture;
    service.startIfNeeded();
    // Must do nothing: the list compared below holds the message just once.
    service.startIfNeeded();
    EXPECT_EQ(capture.lines(), QStringList { "⚠️ Sentry DSN 未配置，跳过初始化" });
    // The service remembers that a start was attempted, while the client shows whether reporting
    // is running. Without a DSN the two differ.
    EXPECT_TRUE(service.didStart());
    EXPECT_FALSE(client.isStarted());
    service.setActiveCloudPhone(7, "a");
    service.addBreadcrumb("cloud_phone.event", "sdk.onReady", SentryService::BreadcrumbLevel::info);
    EXPECT_TRUE(client.tags().isEmpty());
    EXPECT_TRUE(client.breadcrumbs().isEmpty());
}

TEST(SentryServiceTest, DefaultDsnIsUsedWhenInfoPlistHasNone)
{
    LoopbackServer server;
    FakeBundle bundle({});
    SentryClient client;
    // The plist has no keys at all, so the DSN given in the options is the one left to use.
    SentryService service(client, {}, { dsnFor(server), {}, false });
    service.startIfNeeded();
    EXPECT_TRUE(client.isStarted());
}

TEST(SentryServiceTest, StartSetsTagsInOrderAndTheUser)
{
    Started s;
    // No username is stored, so the nickname takes its place in the client's user. The missing
    // phone becomes an empty text in the data, not a missing entry.
    s.user = SentryService::StoredUser { "u1", std::nullopt, QString("nick"), std::nullopt };
    s.service.startIfNeeded();
    QStringList keys;
    for (const auto& tag : s.client.tags())
        keys << tag.first;
    // Compared as a list, so a changed order fails as well as a missing or additional tag.
    EXPECT_EQ(keys,
        (QStringList { "app_device_id", "bundle_id", "app_version", "build_version", "macos_version", "cpu_arch",
            "window_context", "user_id" }));
    const auto tags = tagMap(s.client);
    EXPECT_EQ(tags["bundle_id"], "com.qel.test");
    EXPECT_EQ(tags["app_version"], "2.3.10.7");
    EXPECT_EQ(tags["window_context"], "app_window");
    EXPECT_EQ(tags["user_id"], "u1");
    ASSERT_TRUE(s.client.user().has_value());
    EXPECT_EQ(s.client.user()->username, QString("nick"));
    EXPECT_EQ(s.client.user()->data, (QVariantMap { { "phone", "" }, { "nickname", "nick" } }));

    // Sign-out through the notification clears the user.
    s.user.reset();
    // The expectation follows without waiting, so the service has to react before post() returns.
    NotificationCenter::shared().post("user_logout");
    EXPECT_FALSE(s.client.user().has_value());
    // The tag is not removed on sign-out but given a fixed value, so events without a user still
    // carry it.
    EXPECT_EQ(tagMap(s.client)["user_id"], "anonymous");
    s.user = SentryService::StoredUser { "u2", QString("name"), QString("nick"), QString("138") };
    NotificationCenter::shared().post("user_login");
    // With both names stored, the username wins over the nickname.
    EXPECT_EQ(s.client.user()->username, QString("name"));
    EXPECT_EQ(tagMap(s.client)["user_id"], "u2");
}

TEST(SentryServiceTest, AppDeviceIdFallsBackFromSerialToMac)
{
    // An empty serial counts as missing, just like an absent one, and so does an empty MAC
    // address. Only then is the fixed text used.
    EXPECT_EQ(SentryService::appDeviceID(QString("S1"), QString("aa")), "S1");
    EXPECT_EQ(SentryService::appDeviceID(QString(""), QString("aa")), "aa");
    EXPECT_EQ(SentryService::appDeviceID(std::nullopt, QString("")), "unknown-mac-device");
}

TEST(SentryServiceTest, ActiveCloudPhoneTagsFollowTheWindows)
{
    Started s;
    // A device set before the start is ignored, not kept for later: there is still no active one
    // once the service has started.
    s.service.setActiveCloudPhone(5, "before start");
    s.service.startIfNeeded();
    EXPECT_FALSE(s.service.activeCloudDeviceID().has_value());

    s.service.setActiveCloudPhone(5, "five");
    EXPECT_EQ(tagMap(s.client)["cloud_device_name"], "five");
    // An empty name has to remove the tag left by device 5, or device 6 would be reported under
    // the name "five".
    s.service.setActiveCloudPhone(6, "");
    auto tags = tagMap(s.client);
    EXPECT_EQ(tags["window_context"], "cloud_phone_window");
    EXPECT_EQ(tags["cloud_device_id"], "6");
    EXPECT_FALSE(tags.contains("cloud_device_name"));

    // Closing the window of a device that is no longer active must leave the tags of the active
    // one alone.
    s.service.clearActiveCloudPhone(5); // not the active one
    EXPECT_EQ(tagMap(s.client)["cloud_device_id"], "6");
    s.service.clearActiveCloudPhone(6);
    tags = tagMap(s.client);
    EXPECT_EQ(tags["window_context"], "app_window");
    EXPECT_FALSE(tags.contains("cloud_device_id"));
    EXPECT_FALSE(s.service.activeCloudDeviceID().has_value());
}

TEST(SentryServiceTest, BreadcrumbsFromSeveralThreadsCarryDeviceData)
{
    Started s;
    // Dropped because the client isn't running yet, which is why the count below is 1 and not 2.
    s.service.addBreadcrumb("c", "before start", SentryService::BreadcrumbLevel::info);
    s.service.startIfNeeded();
    s.service.addBreadcrumb("cloud_phone.stream", "sdk.plain", SentryService::BreadcrumbLevel::info);
    ASSERT_EQ(s.client.breadcrumbs().size(), 1);
    // Neither a device argument nor an active device was given, so no data is added.
    EXPECT_TRUE(s.client.breadcrumbs().first().data.isEmpty());

    s.service.setActiveCloudPhone(9, "n");
    std::vector<std::thread> threads;
    // Each thread copies t, because the loop goes on changing it while the threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                s.service.addBreadcrumb("cloud_phone.event", "sdk.onReady", SentryService::BreadcrumbLevel::warning,
                    QString::number(t), { { "device_id", "replaced" }, { "code", i } });
        });
    for (auto& thread : threads)
        thread.join();
    const auto crumbs = s.client.breadcrumbs();
    // The threads add 8 * 50 = 400 breadcrumbs to the one already there, and the buffer stays at
    // its limit. The oldest go first: the info breadcrumb from before must be gone for the level
    // check below to hold.
    EXPECT_EQ(crumbs.size(), SentryClient::maxBreadcrumbs);
    for (const auto& crumb : crumbs) {
        EXPECT_EQ(crumb.level, SentryClient::Level::warning);
        // The separate device argument overrides a device_id in the additional data, while other
        // entries such as code pass through.
        EXPECT_NE(crumb.data.value("device_id").toString(), "replaced");
        EXPECT_EQ(crumb.data.value("active_cloud_device_id").toString(), "9");
        EXPECT_TRUE(crumb.data.contains("code"));
    }
}

TEST(SentryServiceTest, EventsReachTheServiceAsEnvelopes)
{
    Started s;
    s.user = SentryService::StoredUser { "u1", QString("name"), std::nullopt, std::nullopt };
    s.service.startIfNeeded();
    s.service.addBreadcrumb(
        "cloud_phone.stream", "sdk.startRealTimePlay", SentryService::BreadcrumbLevel::info, QString("12"));
    s.client.captureMessage("hello", SentryClient::Level::error);
    // Sending happens in the background, so the request has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return s.server.requestCount() == 1; }));
    const auto request = s.server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/envelope/");
    EXPECT_EQ(request.header("content-type"), "application/x-sentry-envelope");
    EXPECT_TRUE(request.header("x-sentry-auth").contains("sentry_key=0123456789abcdef0123456789abcdef"));

    // An envelope is a series of lines: its header, the header of one item, then that item's
    // payload, here the event.
    const QList<QByteArray> lines = request.body.split('\n');
    ASSERT_GE(lines.size(), 3);
    const QJsonObject header = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject item = QJsonDocument::fromJson(lines[1]).object();
    const QJsonObject event = QJsonDocument::fromJson(lines[2]).object();
    // The header carries the trimmed DSN, not the padded text of the plist.
    EXPECT_EQ(header.value("dsn").toString(), dsnFor(s.server));
    EXPECT_EQ(header.value("event_id"), event.value("event_id"));
    EXPECT_TRUE(QDateTime::fromString(header.value("sent_at").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(item.value("type").toString(), "event");
    // The length counts bytes of the payload, which is what size() of a QByteArray gives. Counting
    // characters would be wrong as soon as a text is not ASCII.
    EXPECT_EQ(item.value("length").toInt(), lines[2].size());
    // Put together from the plist as identifier@version+build.
    EXPECT_EQ(event.value("release").toString(), "com.qel.test@2.3.10.7+55");
    EXPECT_EQ(event.value("environment").toString(), "release");
    EXPECT_EQ(event.value("level").toString(), "error");
    EXPECT_EQ(event.value("tags").toObject().value("user_id").toString(), "u1");
    EXPECT_EQ(event.value("user").toObject().value("username").toString(), "name");
    // A value Sentry understands as the address the request came from, so the client needn't find
    // out its own.
    EXPECT_EQ(event.value("user").toObject().value("ip_address").toString(), "{{auto}}");
    const QJsonArray crumbs = event.value("breadcrumbs").toObject().value("values").toArray();
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs[0].toObject().value("data").toObject().value("device_id").toString(), "12");
}

// A client that crashed with a report of its scope; the next start sends the report.
class CrashReports : public ::testing::Test {
protected:
    // These options leave the crash handler alone. A test that plays the crashing client turns it
    // on in a copy, so the client that sends later runs without it.
    void SetUp() override
    {
        options.dsn = dsnFor(server);
        options.release = "r";
        options.crashFolder = home.filePath("crashes");
    }

    // Writes the report as the crash handler does, and the time just before it.
    QDateTime crash(const QList<QPair<QString, std::optional<QString>>>& tags)
    {
        SentryClient::Options crashing = options;
        crashing.installCrashHandler = true;
        SentryClient crashed;
        EXPECT_TRUE(crashed.start(crashing));
        crashed.changeTags(tags);
        // Text of the scope that looks like what the crash handler fills in stays as it is.
        crashed.addBreadcrumb(
            { QDateTime::currentDateTimeUtc(), "test", markerLikeText, SentryClient::Level::info, {} });
        // The scope changed a while before the crash.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Taken after the pause, so a report stamped with the time of the last scope change would
        // be older than this and fail the comparison.
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // Called directly instead of raising the signal, so the test process lives on and can play
        // the next start.
        crashed.writeCrashReport(SIGSEGV);
        // Puts the default actions back, since a real crash later in the run must not reach the
        // handler of a client that no longer exists.
        for (int number : { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE })
            std::signal(number, SIG_DFL);
        return at;
    }

    QStringList pending() const { return QDir(options.crashFolder).entryList({ "*.envelope" }); }

    static inline const QString markerLikeText = QStringLiteral("@@SIGNAL@@ @@TIME@@ @@time-@@ @@signal-@@");
    LoopbackServer server;
    TemporaryHome home;
    SentryClient::Options options;
};

TEST_F(CrashReports, AreSentAtTheNextStartWithTheTimesOfTheCrashAndOfTheSending)
{
    server.setDefault("/api/42/envelope/", { 200, {}, "{}", 0 });
    const QDateTime crashedAt = crash({ { "k", QString("v") } });
    ASSERT_EQ(pending().size(), 1);
    // The crashing client just writes the file; sending is left to the next start.
    EXPECT_EQ(server.requestCount(), 0);

    // Keeps the crash and the restart apart, so that the two times in the envelope can be told
    // from each other.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const QDateTime restartedAt = QDateTime::currentDateTimeUtc();
    SentryClient next;
    ASSERT_TRUE(next.start(options));
    // Both are waited for, because the report is removed after the server has answered, a little
    // later than the request is counted.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1 && pending().isEmpty(); }));
    const QList<QByteArray> lines = server.requests().first().body.split('\n');
    const QJsonObject header = QJsonDocument::fromJson(lines.value(0)).object();
    const QJsonObject event = QJsonDocument::fromJson(lines.value(2)).object();
    EXPECT_EQ(header.value("event_id"), event.value("event_id"));
    EXPECT_EQ(event.value("level").toString(), "fatal");
    EXPECT_EQ(event.value("tags").toObject().value("k").toString(), "v");
    EXPECT_EQ(event.value("breadcrumbs").toObject().value("values").toArray()[0].toObject().value("message").toString(),
        markerLikeText);
    EXPECT_EQ(event.value("exception").toObject().value("values").toArray()[0].toObject().value("type").toString(),
        "SIGSEGV");
    // The event's time must lie between the crash and the restart, while sent_at must not be
    // earlier than the restart. One clock reading used for both would fail one of these checks.
    const QDateTime timestamp = QDateTime::fromString(event.value("timestamp").toString(), Qt::ISODateWithMs);
    EXPECT_GE(timestamp, crashedAt) << event.value("timestamp").toString().toStdString();
    EXPECT_LT(timestamp, restartedAt);
    const QDateTime sentAt = QDateTime::fromString(header.value("sent_at").toString(), Qt::ISODateWithMs);
    EXPECT_GE(sentAt, restartedAt) << header.value("sent_at").toString().toStdString();
}

TEST_F(CrashReports, AReportCutShortByAFullDiskIsNotLeftToBeSent)
{
    SentryClient::Options crashing = options;
    crashing.installCrashHandler = true;
    SentryClient crashed;
    ASSERT_TRUE(crashed.start(crashing));
    {
        // Far less than a whole report needs. The inner block lifts the limit again before the
        // folder is examined.
        FileSizeLimit full(64);
        crashed.writeCrashReport(SIGSEGV);
    }
    for (int number : { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE })
        std::signal(number, SIG_DFL);
    // A partial file with the .envelope ending would be picked up by the next start as if it were
    // a complete report.
    EXPECT_EQ(pending(), QStringList {});
}

TEST_F(CrashReports, AreDroppedWhenRefusedAndKeptWhenTheServiceCouldNotTakeThem)
{
    // Same key and project as the server's DSN, so the port is the difference.
    const QString unreachable
        = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(refusedPort());
    struct Row {
        const char* name;
        int status; // 0: nothing listens
        bool kept;
    };
    // Statuses 400 and 413 reject the report itself, and sending it again would get the same
    // answer, so it is dropped. A 503 or a failed connection says nothing about the report, so it
    // waits for another start.
    const Row rows[] = {
        { "bad request", 400, false },
        { "too large", 413, false },
        { "unavailable", 503, true },
        { "no connection", 0, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that keep their report leave it behind, and it would spoil the count of the next
        // row.
        QDir(options.crashFolder).removeRecursively();
        crash({});
        ASSERT_EQ(pending().size(), 1);
        // The server counts over the whole test, so each row compares with the number it started
        // from.
        const int before = server.requestCount();
        server.enqueue("/api/42/envelope/", { row.status, {}, "{}", 0 });
        SentryClient::Options next = options;
        if (row.status == 0)
            next.dsn = unreachable;
        SentryClient client;
        ASSERT_TRUE(client.start(next));
        if (row.kept) {
            // A file that should stay gives no event to wait for, so the client gets 300 ms in
            // which a wrong removal would show.
            spin(300);
            EXPECT_EQ(pending().size(), 1);
        } else {
            EXPECT_TRUE(waitUntil([&] { return pending().isEmpty(); }));
        }
        // One request for a row that reaches the server, so a kept report is not sent again
        // straight away. The row without a connection adds none.
        EXPECT_EQ(server.requestCount(), before + (row.status == 0 ? 0 : 1));
    }
}

TEST(SignalSafeTimeTest, WritesTheCalendarsUtcTime)
{
    // The length is passed explicitly, so the formatter needn't write a terminating zero into its
    // fixed-size buffer.
    const auto text = [](qint64 ms) {
        char out[SignalSafeTime::length];
        SignalSafeTime::format(ms, out);
        return QString::fromLatin1(out, SignalSafeTime::length);
    };
    EXPECT_EQ(text(0), "1970-01-01T00:00:00.000Z");
    // Times before 1970 must round down: -1 ms is the last millisecond of the day before, where
    // plain integer division would give day 0.
    EXPECT_EQ(text(-1), "1969-12-31T23:59:59.999Z");
    // The year 2000 is divisible by 400 and has a 29 February. 2100 is not, so there 1 March comes
    // directly after 28 February.
    EXPECT_EQ(text(951782400000), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(text(4107542400000), "2100-03-01T00:00:00.000Z");
    // Every few days over four centuries, leap days and the turns of the centuries included.
    for (qint64 ms = -2208988800000; ms < 10413792000000; ms += 3 * 86400000 + 3600000 + 61007) {
        // Each step adds three days, an hour, a minute, a second and 7 ms, so the time of day
        // varies along with the date. Qt's own formatting gives the expected text.
        const QString expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
        ASSERT_EQ(text(ms), expected) << ms;
    }
    // The two clocks are read one after the other, so a second of difference is allowed.
    EXPECT_LE(qAbs(SignalSafeTime::now() - QDateTime::currentMSecsSinceEpoch()), 1000);
}

TEST(SentryDsnTest, ParsesProjectAddresses)
{
    // The last path segment is the project, and what comes before it stays in front of the API
    // path: /sub/77 becomes /sub/api/77/envelope/. The key is kept apart and does not appear in
    // the address.
    const auto dsn = SentryDsn::parse("https://abc@o1.ingest.example/sub/77");
    ASSERT_TRUE(dsn.has_value());
    EXPECT_EQ(dsn->publicKey, "abc");
    EXPECT_EQ(dsn->projectId, "77");
    EXPECT_EQ(dsn->envelopeUrl.toString(), "https://o1.ingest.example/sub/api/77/envelope/");
    // In turn: nothing, no address, no key, no project, a project that is not a number, and a
    // scheme other than HTTP.
    for (const char* bad :
        { "", "not a url", "https://host/1", "https://key@host/", "https://key@host/abc", "ftp://k@h/1" })
        EXPECT_FALSE(SentryDsn::parse(bad).has_value()) << bad;
}
