/*
 * Checks how a server's version answer becomes an update offer. The rule tests call the static
 * functions of ClientUpdates on tables of cases: choosing a release from the records, reading a
 * version out of a disk image address, and turning a download fraction into text. The fixture then
 * joins a ClientUpdates object to a real UpdateManager and a recorder of alerts, and follows an
 * answer from processVersionResponse to the manager's state, the log and the alerts. The last test
 * shows the message box itself and reads what it displayed.
 */
#include "qel/Shell/ClientUpdates.h"
#include "QJUpdateKit/UpdateManager.h"
#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Shell/UpdateAlertPresenter.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "tests/Shell/RecordingUpdateAlerts.h"
#include "tests/support/DialogAnswering.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// Fills only the version and the address; a test that needs another field sets it on the returned
// record.
ForceInfo release(std::optional<QString> version, std::optional<QString> download = std::nullopt)
{
    ForceInfo made;
    made.pcClientVersion = std::move(version);
    made.pcClientDownload = std::move(download);
    return made;
}

// Used for failure messages only. A dash marks an absent hash or absent notes, so an empty hash,
// printed as nothing, can be told from a missing one.
std::string describe(const std::optional<UpdateInfo>& info)
{
    if (!info)
        return "nothing";
    return (info->version + " " + info->downloadURL.toString() + " sha256 " + info->sha256.value_or("-") + " mandatory "
        + (info->isMandatory ? "yes" : "no") + " notes " + info->releaseNotes.value_or("-"))
        .toStdString();
}

// The newest record is chosen first and its address judged afterwards. With 1.1.0 as a disk image
// and 1.2.0 as a zip the result is therefore nothing, not 1.1.0.
TEST(ClientUpdatesRules, MakeUpdateInfoOffersOnlyTheNewestReleaseAndOnlyAsADiskImage)
{
    const QString a = QStringLiteral("https://cdn.example/qel-a.dmg");
    const QString b = QStringLiteral("https://cdn.example/qel-b.dmg");
    // The expected offer for a record made by release(): no hash, not mandatory, no notes.
    const auto offer = [](const QString& version, const QString& url) {
        return UpdateInfo { version, std::nullopt, QUrl(url), std::nullopt, false, std::nullopt };
    };
    ForceInfo full = release("1.1.0", a);
    // A present but empty hash, which differs from the absent one that release() leaves.
    full.pcClientSHA256 = QString();
    full.pcClientIsMandatory = true;
    // Four markers in three spellings. Two match exactly and become line breaks; the other two
    // must come through as text.
    full.pcClientUpdateContent = QStringLiteral("修复<br />提速<br/>稳定<br /><BR />");
    ForceInfo notMandatory = release("1.1.0", a);
    notMandatory.pcClientIsMandatory = false;
    notMandatory.pcClientSHA256 = QStringLiteral("AB12");

    struct Case {
        const char* name;
        // Two kinds of emptiness are kept apart: nullopt is an answer without a list, an empty
        // vector a list without records. Both lead to no offer.
        std::optional<std::vector<ForceInfo>> records;
        QString running;
        std::optional<UpdateInfo> expected;
    } cases[] = {
        { "newest by numeric order", std::vector { release("1.2.0", a), release("1.10.0", b), release("1.9.5", a) },
            "1.0.0", offer("1.10.0", b) },
        { "equal versions keep the first, even without a disk image",
            std::vector { release("1.5.0", "https://cdn.example/qel.zip"), release("1.5.0", b) }, "1.0.0",
            std::nullopt },
        { "equal versions keep the first", std::vector { release("1.5.0", a), release("1.5.0", b) }, "1.0.0",
            offer("1.5.0", a) },
        { "an upper-case extension", std::vector { release("1.1.0", "https://cdn.example/QEL.DMG") }, "1.0.0",
            offer("1.1.0", "https://cdn.example/QEL.DMG") },
        { "the newest is a zip: no older one instead",
            std::vector { release("1.1.0", a), release("1.2.0", "https://cdn.example/qel.zip") }, "1.0.0",
            std::nullopt },
        { "the newest has no address", std::vector { release("1.1.0", a), release("1.2.0") }, "1.0.0", std::nullopt },
        { "the newest has no valid address", std::vector { release("1.2.0", "https://cdn example/%zz.dmg") }, "1.0.0",
            std::nullopt },
        { "not newer than the running version", std::vector { release("2.0", a) }, "2.0", std::nullopt },
        { "older than the running version", std::vector { release("1.9.9", a) }, "1.10.0", std::nullopt },
        { "an absent version counts as 0", std::vector { release(std::nullopt, b), release("0.1", a) }, "0.0.1",
            offer("0.1", a) },
        { "no version at all", std::vector { release(std::nullopt, a) }, "0.0.1", std::nullopt },
        { "no records", std::vector<ForceInfo> {}, "1.0.0", std::nullopt },
        { "no list", std::nullopt, "1.0.0", std::nullopt },
        // Only the exact "<br />" breaks a line; an empty sha256 stays empty.
        { "carried fields", std::vector { full }, "1.0.0",
            UpdateInfo {
                "1.1.0", std::nullopt, QUrl(a), QString(), true, QStringLiteral("修复\n提速<br/>稳定\n<BR />") } },
        { "mandatory only when true", std::vector { notMandatory }, "1.0.0",
            UpdateInfo { "1.1.0", std::nullopt, QUrl(a), QStringLiteral("AB12"), false, std::nullopt } },
    };
    // The name and the described result identify the failing row, since all rows share this one
    // check.
    for (const Case& c : cases) {
        VersionResponse response;
        response.forceInfo = c.records;
        const std::optional<UpdateInfo> made = ClientUpdates::makeUpdateInfo(response, c.running);
        EXPECT_EQ(made, c.expected) << c.name << ": " << describe(made);
    }
}

// The version is the last piece of the file name, split at dashes, that reads as dotted whole
// numbers. In "qel-2.0-3.1.dmg" both 2.0 and 3.1 qualify and 3.1 wins; in "client-3.1.4-beta.dmg"
// the piece "beta" does not qualify, so 3.1.4 is taken.
TEST(ClientUpdatesRules, ThePagesDiskImageAddressNamesItsVersion)
{
    // The accepted rows also fix that scheme and extension ignore case, that a query is not
    // searched, and that empty parts and plus signs pass. The refused ones show that a single
    // number is too short, and that a part too large for a 64-bit integer, plain http or a slash
    // after the name gives no version.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        { "https://cdn.example/d/client-name-3.1.4.dmg", "3.1.4" },
        { "https://cdn.example/client-3.1.4-beta.dmg", "3.1.4" },
        { "https://cdn.example/qel-2.0-3.1.dmg", "3.1" },
        { "HTTPS://cdn.example/qel-1.2.DMG", "1.2" },
        { "https://cdn.example/qel-1.2.dmg?token=x-9.9", "1.2" },
        { "https://cdn.example/qel--1..2-.dmg", "1..2" },
        { "https://cdn.example/qel-+1.+2.dmg", "+1.+2" },
        { "https://cdn.example/3.1.4.dmg", "3.1.4" },
        { "https://cdn.example/client_3.1.4.dmg", std::nullopt },
        { "https://cdn.example/qel-1.dmg", std::nullopt },
        { "https://cdn.example/qel-1.2a.dmg", std::nullopt },
        { "https://cdn.example/qel-1.2%0A.dmg", std::nullopt },
        { "https://cdn.example/qel-1.99999999999999999999.dmg", std::nullopt },
        { "https://cdn.example/qel-3.1.4.zip", std::nullopt },
        { "https://cdn.example/qel-3.1.4.dmg/", std::nullopt },
        { "http://cdn.example/qel-3.1.4.dmg", std::nullopt },
        { "qel-3.1.4.dmg", std::nullopt },
        { "https://cdn example/qel-3.1.4.dmg", std::nullopt },
    };
    for (const auto& [url, version] : cases)
        EXPECT_EQ(ClientUpdates::dmgURLVersion(QString::fromUtf8(url)), version) << url;
}

// Halves round up: 0.125 is exact in binary, gives 12.5 and so "13". The text can read "100"
// before the download is complete, as 0.999 shows.
TEST(ClientUpdatesRules, ThePagesProgressIsTheRoundedPercentage)
{
    const std::pair<double, const char*> cases[] = { { 0.0, "0" }, { 0.004, "0" }, { 0.125, "13" }, { 0.456, "46" },
        { 0.994, "99" }, { 0.999, "100" }, { 1.0, "100" } };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(ClientUpdates::downloadProgressText(fraction), QString::fromLatin1(text)) << fraction;
}

// Members are built in the order written and destroyed in reverse. The folder must precede the
// manager, whose paths come from it, and updates must stay last because it is built from the
// manager, the sender and the alerts.
class ClientUpdatesTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    Diagnostics::Capture diagnostics;
    Native2WebMessageSender sender;
    // Both paths lie in the temporary folder, so a test run does not touch an installed
    // application.
    UpdateManager manager { { folder.filePath(QStringLiteral("Updates")), folder.filePath(QStringLiteral("qel.app")),
        {}, [] {} } };
    // Shared, so that the test can read the recorded alerts after handing the same object to
    // updates.
    std::shared_ptr<RecordingUpdateAlerts> alerts = std::make_shared<RecordingUpdateAlerts>();
    // The running version is fixed at 1.0.0, which makes the 1.1.0 release in the test below a
    // newer one.
    ClientUpdates updates { { manager, sender, alerts, [] { return QStringLiteral("1.0.0"); } } };
};

TEST_F(ClientUpdatesTest, AVersionAnswerOffersItsReleaseOrSaysThereIsNoneAlertingOnlyWhenAsked)
{
    const QString none
        = QStringLiteral("ℹ️ 当前已是最新客户端版本，或接口未返回有效的 DMG 更新参数");
    VersionResponse newer;
    newer.forceInfo = std::vector { release("1.1.0", "https://cdn.example/qel-1.1.0.dmg") };
    // Asked for by the user, yet an answer with an offer shows no alert; the single alert checked
    // at the end belongs to a later answer.
    updates.processVersionResponse(newer, true);
    // Handed over on a later turn.
    EXPECT_EQ(manager.state(), UpdateState::idle());
    // An assertion, because the checks that follow are meaningless without a pending offer.
    ASSERT_TRUE(waitUntil([&] { return manager.pendingUpdate().has_value(); }));
    EXPECT_EQ(manager.state(), UpdateState::available(*ClientUpdates::makeUpdateInfo(newer, "1.0.0")));
    EXPECT_FALSE(diagnostics.contains(none));

    // The unasked round runs first. Captured lines add up, so the message is found once after it
    // and twice after the asked one.
    for (const bool asked : { false, true }) {
        updates.processVersionResponse(VersionResponse {}, asked);
        // Gives work queued for a later turn the time to run before the counts are read.
        spin(20);
        EXPECT_EQ(diagnostics.lines().filter(none).size(), asked ? 2 : 1);
    }
    // One alert for three answers: the offer and the unasked empty answer added none.
    EXPECT_EQ(alerts->alerts, (QList<QPair<QString, QString>> { { "暂无更新", "当前已经是最新版本" } }));
    // The two empty answers did not withdraw the offer made before them.
    EXPECT_EQ(manager.state().kind(), UpdateState::Case::available);
}

TEST(MessageBoxUpdateAlertPresenterTest, ShowsTheTitleOverTheMessageWithOneButton)
{
    SeenDialog seen;
    // Must be arranged before the call below, which returns only once the dialog has been
    // answered.
    answerNextDialog(seen, "确定");
    MessageBoxUpdateAlertPresenter().showUpdateAlert("检查更新失败", "网络错误: 超时");
    // The caller's title is not the window title: it becomes the main text, with the message
    // beneath it.
    EXPECT_EQ(seen.title, QString::fromUtf8(BuildValues::displayName));
    EXPECT_EQ(seen.text, "检查更新失败");
    EXPECT_EQ(seen.informativeText, "网络错误: 超时");
    EXPECT_EQ(seen.buttons, QStringList({ "确定" }));
}

} // namespace
