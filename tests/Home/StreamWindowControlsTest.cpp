/*
 * Runs whole stream windows against a test device control and checks that a click on a toolbar
 * item or control button reaches the right phone, view model, page or file. Windows are opened
 * through the manager, and the one opened last is the active one; phone keys, rotation, pin,
 * quality and snapshots are accepted only from it, while the synchronisation switch works from the
 * leading window even when that is inactive. Device calls finish later, so the tests wait until
 * the control is idle before reading its records. Tests of the synchronisation put a fake page
 * behind the sender and read the statuses it receives.
 */
#include "StreamWindowFixture.h"

#include "qel/Home/AspectRatioMenu.h"
#include "qel/Home/StreamToolbarModel.h"
#include "qel/Platform/Paths.h"
#include "qel/Web/JavaScriptEvaluator.h"
#include "tests/support/DialogAnswering.h"

#include <QImageReader>
#include <QMenu>
#include <QRegularExpression>

using namespace qel;
using namespace qel::test;
using ID = ControlButtonID;
using TouchName = CloudPhoneCommunicator::DeviceTouchName;

namespace {

// Stands in for the page: keeps the status of each "batch-control-status" it is sent.
class StatusPage : public JavaScriptEvaluator {
public:
    // Kept in order of arrival, so a test can compare the whole sequence of status changes.
    QList<int> statuses;
    // The completion is called at once for every script, also for those that are not recorded, so
    // the caller is not left waiting for an answer.
    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) override
    {
        // Captures a single digit after optional white space: both "status":2 and "status": 2 give
        // 2.
        static const QRegularExpression status(QStringLiteral("\"status\":\\s*(\\d)"));
        if (const auto match = status.match(script); script.contains("batch-control-status") && match.hasMatch())
            statuses.append(match.captured(1).toInt());
        completion(ScriptOutcome {});
    }
};

class StreamWindowControlsTest : public StreamWindowFixture {
protected:
    // Adds the device before opening its window, so that device calls find a phone. The wait lets
    // the layout run, since the bars have no width before it and tests read button geometry. The
    // opened window becomes the active one, so the order of open calls decides which window may
    // act.
    AspectRatioWindowController* open(int deviceID)
    {
        addDevice(deviceID);
        AspectRatioWindowController* window = manager.openWindow(deviceID, QStringLiteral("phone"));
        EXPECT_TRUE(waitUntil([&] { return window->bottomButtonsContainer()->width() > 0; }));
        return window;
    }
    static QList<QPair<int, int>> functionKeys(int deviceID)
    {
        // A device without a record reads as one with no keys, so an empty list alone does not
        // show that the device exists.
        return VUDevodiTestControl::record(QString::number(deviceID)).value_or(QJDeviceRecord {}).functionKeys;
    }
};

} // namespace

TEST_F(StreamWindowControlsTest, TheWindowCarriesItsToolbarAndButtons)
{
    AspectRatioWindowController* window = open(42);
    StreamToolbar* toolbar = window->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->parentWidget(), window->window());
    EXPECT_EQ(toolbar->itemIdentifiers(), (QStringList { "FlexibleSpace", "QualitySelector", "PinWindow" }));
    EXPECT_EQ(toolbar->qualityButton()->text(), "高清");

    // Right bar: six buttons from the top, 6 apart; bottom bar: three equal shares of its width.
    int top = 0;
    for (ID id : ControlButtonTable::defaultRightButtons()) {
        QToolButton* button = window->controlButtons()->button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), window->rightButtonsContainer());
        EXPECT_EQ(button->geometry(), QRect(0, top, 40, 40));
        // A button is 40 high and the gap is 6, so the tops are 0, 46, 92 and so on, down to 230
        // for the sixth.
        top += 46;
    }
    const int barWidth = window->bottomButtonsContainer()->width();
    EXPECT_NEAR(barWidth, 415, 1);
    for (ID id : ControlButtonTable::defaultBottomButtons()) {
        QToolButton* button = window->controlButtons()->button(id);
        EXPECT_EQ(button->parentWidget(), window->bottomButtonsContainer());
        // With a bar of 415 each share is about 138.3; whole pixels cannot match that exactly,
        // hence the tolerance of 1.
        EXPECT_NEAR(button->width(), barWidth / 3.0, 1);
        EXPECT_EQ(button->height(), 30);
    }
    // The network-delay button shows the delay in its colour.
    EXPECT_EQ(window->controlButtons()->button(ID::ping)->text(), "0ms");
    // The delay is written into the view model by hand and refreshPingButton carries it to the
    // button. 450 is past the bound of 400, so the third colour applies; the style sheet has it in
    // lower case, unlike the model's string.
    window->viewModel().currentRTT = 450;
    window->refreshPingButton();
    EXPECT_EQ(window->controlButtons()->button(ID::ping)->text(), "450ms");
    EXPECT_TRUE(window->controlButtons()->button(ID::ping)->styleSheet().contains("#fe3d00"));
}

TEST_F(StreamWindowControlsTest, PhoneKeysGoOnlyFromTheActiveWindow)
{
    AspectRatioWindowController* first = open(1);
    AspectRatioWindowController* second = open(2);
    // The tests below rely on this: the second window was opened last and is the active one.
    ASSERT_EQ(activeManager.activeDeviceID(), 2);

    first->controlButtons()->button(ID::volumeUp)->click();
    second->controlButtons()->button(ID::volumeUp)->click();
    // Without this wait the empty list for device 1 would prove nothing, since a key might still
    // be on its way.
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    EXPECT_TRUE(functionKeys(1).isEmpty());

    const std::pair<ID, TouchName> keys[] = { { ID::back, TouchName::back }, { ID::home, TouchName::home },
        { ID::overview, TouchName::overview }, { ID::volumeDown, TouchName::volumeDown } };
    for (const auto& [id, key] : keys)
        second->controlButtons()->button(id)->click();
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    // The record adds up over the whole test, so it begins with the volume key clicked earlier and
    // then follows the order of the table.
    const QList<QPair<int, int>> expected { { int(TouchName::volumeUp), 0 }, { int(TouchName::back), 0 },
        { int(TouchName::home), 0 }, { int(TouchName::overview), 0 }, { int(TouchName::volumeDown), 0 } };
    EXPECT_EQ(functionKeys(2), expected);

    // The network-delay button only shows.
    second->controlButtons()->button(ID::ping)->click();
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    EXPECT_EQ(functionKeys(2).size(), expected.size());
}

TEST_F(StreamWindowControlsTest, RotationButtonTurnsTheWindowBackAndForth)
{
    AspectRatioWindowController* other = open(5);
    AspectRatioWindowController* window = open(6);
    // The first window is no longer active, so its click must leave the orientation alone.
    other->controlButtons()->button(ID::rotation)->click();
    EXPECT_FALSE(other->viewModel().isLandscape);

    // The first click goes from 0 to 90 degrees and the second returns to 0; it does not go on to
    // 180.
    window->controlButtons()->button(ID::rotation)->click();
    EXPECT_TRUE(window->viewModel().isLandscape);
    EXPECT_EQ(window->viewModel().currentRotation, 90);
    EXPECT_GT(window->currentVideoSize().width(), window->currentVideoSize().height());
    window->controlButtons()->button(ID::rotation)->click();
    EXPECT_FALSE(window->viewModel().isLandscape);
    EXPECT_EQ(window->viewModel().currentRotation, 0);
}

TEST_F(StreamWindowControlsTest, PinFloatsOnlyTheActiveWindowAndKeepsItShown)
{
    AspectRatioWindowController* other = open(7);
    AspectRatioWindowController* window = open(8);
    other->toolbar()->pinButton()->click();
    EXPECT_FALSE(other->viewModel().isPinned);
    EXPECT_FALSE(other->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    window->toolbar()->pinButton()->click();
    EXPECT_TRUE(window->viewModel().isPinned);
    EXPECT_TRUE(window->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing the window flags hides a window in Qt, so visibility is checked after both pinning
    // and unpinning.
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->toolbar()->pinButton()->property("imageName").toString(), "pin_selected");
    window->toolbar()->pinButton()->click();
    EXPECT_FALSE(window->viewModel().isPinned);
    EXPECT_FALSE(window->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->toolbar()->pinButton()->property("imageName").toString(), "pin_normal");
}

TEST_F(StreamWindowControlsTest, AChosenQualityReachesTheRunningStream)
{
    AspectRatioWindowController* other = open(11);
    AspectRatioWindowController* window = open(12);
    auto bitrates
        = [](int id) { return VUDevodiTestControl::record(QString::number(id)).value_or(QJDeviceRecord {}).bitrates; };
    // Called directly, without the menu, to show that the window itself refuses while it is
    // inactive; its quality stays at 高清.
    other->selectQuality(3, "流畅");
    EXPECT_EQ(other->viewModel().currentQuality, "高清");

    Diagnostics::Capture lines;
    const std::unique_ptr<QMenu> menu = window->toolbar()->makeQualityMenu(window->viewModel().currentQuality);
    // Follows the path of a user's choice: the action makes the toolbar emit its signal, and the
    // window then updates its view model, the button's text and the bitrate of the stream.
    menu->actions()[3]->trigger();
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    EXPECT_EQ(window->viewModel().currentQuality, "流畅");
    EXPECT_EQ(window->toolbar()->qualityButton()->text(), "流畅");
    EXPECT_TRUE(lines.contains("切换到清晰度: 流畅-3"));
    // The whole list is compared, so opening the window must not have recorded a bitrate of its
    // own.
    EXPECT_EQ(
        bitrates(12), QList<int> { CloudPhoneCommunicator::bitrateKbps(CloudPhoneCommunicator::VideoQuality::p360) });
    window->selectQuality(0, "超清");
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    // Index 1 is the second change. If it never arrived, value gives 0 and the comparison fails,
    // with no read past the end.
    EXPECT_EQ(bitrates(12).value(1), CloudPhoneCommunicator::bitrateKbps(CloudPhoneCommunicator::VideoQuality::p1080));
    EXPECT_TRUE(bitrates(11).isEmpty());
}

TEST_F(StreamWindowControlsTest, TheLeadingWindowPausesAndResumesTheSynchronisation)
{
    StatusPage page;
    sender.setWebView(&page);
    AspectRatioWindowController* leader = open(21);
    AspectRatioWindowController* member = open(22);
    // The main device is named first and is also listed among the members. The windows are then
    // refreshed by hand so that their toolbars pick up the new roles.
    communicator->configureInputSync("21", { "21", "22" });
    leader->refreshInputSyncToolbarItem();
    member->refreshInputSyncToolbarItem();
    EXPECT_EQ(member->toolbar()->inputSyncButton(), nullptr);
    QToolButton* button = leader->toolbar()->inputSyncButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(leader->toolbar()->itemIdentifiers().indexOf("InputSyncToggle"),
        leader->toolbar()->itemIdentifiers().indexOf("QualitySelector") - 1);
    EXPECT_EQ(button->text(), "暂停同步");

    // The leader is not the active window: its switch works all the same.
    ASSERT_EQ(activeManager.activeDeviceID(), 22);
    button->click();
    EXPECT_FALSE(communicator->isInputSyncEnabled());
    EXPECT_EQ(button->text(), "启动同步");
    button->click();
    EXPECT_TRUE(communicator->isInputSyncEnabled());
    EXPECT_EQ(button->text(), "暂停同步");
    // Pausing sends 0 and resuming sends 1. They reach the page later than the clicks, so the test
    // waits for both before it compares their order.
    ASSERT_TRUE(waitUntil([&] { return page.statuses.size() == 2; }));
    EXPECT_EQ(page.statuses, (QList<int> { 0, 1 }));

    // A member's switch, were it clicked, does nothing.
    member->toggleInputSync();
    EXPECT_TRUE(communicator->isInputSyncEnabled());

    communicator->stopInputSync();
    leader->refreshInputSyncToolbarItem();
    EXPECT_EQ(leader->toolbar()->inputSyncButton(), nullptr);
    EXPECT_FALSE(leader->toolbar()->itemIdentifiers().contains("InputSyncToggle"));
    // The page is local to this test and the sender outlives it, so the pointer has to be taken
    // back before the page is destroyed.
    sender.setWebView(nullptr);
}

TEST_F(StreamWindowControlsTest, ClosingTheLeadingWindowEndsTheSynchronisation)
{
    StatusPage page;
    sender.setWebView(&page);
    AspectRatioWindowController* leader = open(23);
    open(24);
    communicator->configureInputSync("23", { "23", "24" });
    leader->refreshInputSyncToolbarItem();
    ASSERT_NE(leader->toolbar()->inputSyncButton(), nullptr);
    // Closing the leader's window must clear the main device and tell the page with status 2,
    // though window 24 is the active one and stays open.
    leader->window()->close();
    EXPECT_EQ(communicator->inputSyncMainDeviceID(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !page.statuses.isEmpty(); }));
    EXPECT_EQ(page.statuses, QList<int> { 2 });
    EXPECT_EQ(manager.windows().size(), 1u);
    // The window that is left was a member and does not take over the lead, so it gets no switch.
    EXPECT_EQ(manager.windows().front()->toolbar()->inputSyncButton(), nullptr);
    sender.setWebView(nullptr);
}

TEST_F(StreamWindowControlsTest, ASnapshotIsSavedAsWebPOfThePhonesPictureAndShown)
{
    AspectRatioWindowController* window = open(42);
    // Occupies the plain file name, so the snapshot has to move on to the name with (1). The old
    // content is read again below to show that it was not overwritten.
    ASSERT_TRUE(test::writeFile(Paths::downloads() + "/42截图.webp", "taken"));
    Diagnostics::Capture lines;
    window->controlButtons()->button(ID::snapshot)->click();
    const QString expected = Paths::downloads() + "/42截图 (1).webp";
    // The file is revealed only after it has been saved, so this wait also covers the capture and
    // the writing.
    ASSERT_TRUE(waitUntil([&] { return !revealed.isEmpty(); }));
    EXPECT_EQ(revealed, QStringList { expected });
    EXPECT_TRUE(lines.contains("预览图： deviceID：42 image:"));
    EXPECT_TRUE(lines.contains("✅ 保存成功: " + expected));
    EXPECT_EQ(test::readFile(Paths::downloads() + "/42截图.webp"), "taken");

    QImageReader reader(expected);
    EXPECT_EQ(reader.format(), "webp");
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    // The size is that of the phone's picture and not of the window, which is only about 415 wide.
    EXPECT_EQ(picture.size(), QSize(720, 1280));
}

TEST_F(StreamWindowControlsTest, ASnapshotThatCannotBeSavedTellsTheUserOnceWithTheReason)
{
    AspectRatioWindowController* window = open(42);
    Diagnostics::Capture lines;
    test::SeenDialog seen;
    // Has to be arranged before the click, because a modal dialog with nobody to answer it would
    // hold up the test.
    test::answerNextDialog(seen, QStringLiteral("确定"));
    {
        // The limit is too small for the picture, so writing fails. The wait stays inside the
        // block because the save can still be running after the click returns, and the limit must
        // hold until it has failed.
        test::FileSizeLimit full(1024);
        window->controlButtons()->button(ID::snapshot)->click();
        ASSERT_TRUE(waitUntil([&] { return !seen.title.isEmpty(); }));
    }
    EXPECT_EQ(seen.text, QStringLiteral("截图保存失败"));
    EXPECT_EQ(seen.informativeText, test::FileSizeLimit::reason());
    // Filtering to exactly one line shows that the failure is logged once, with the same reason
    // that the dialog gives.
    EXPECT_EQ(lines.lines().filter(QStringLiteral("保存失败")),
        QStringList { "❌ 保存失败: " + test::FileSizeLimit::reason() });
    EXPECT_TRUE(revealed.isEmpty());
    // The failed attempt must not leave a partly written file behind.
    EXPECT_TRUE(QDir(Paths::downloads()).entryList(QDir::Files).isEmpty());
    // Gives a second dialog time to appear; none may be open afterwards.
    spin(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(StreamWindowControlsTest, ASnapshotFromAnInactiveWindowOrOfAMissingPhoneSavesNothing)
{
    AspectRatioWindowController* inactive = open(31);
    open(32);
    inactive->controlButtons()->button(ID::snapshot)->click();
    // A window whose phone was never added: the facade reports the error, nothing is saved.
    AspectRatioWindowController* missing = manager.openWindow(33, QStringLiteral("gone"));
    // The window of the missing phone is active, so the refusal for inactive windows cannot be
    // what stops this snapshot; the click gets as far as the device call.
    ASSERT_EQ(activeManager.activeDeviceID(), 33);
    missing->controlButtons()->button(ID::snapshot)->click();
    ASSERT_TRUE(VUDevodiTestControl::waitUntilIdle());
    // Nothing signals that a file was not saved, so the test lets the control go idle and then
    // runs pending events before it looks.
    spin(50);
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(QDir(Paths::downloads()).entryList(QDir::Files).isEmpty());
}

TEST_F(StreamWindowControlsTest, TheMenusAspectRatioReachesEveryWindow)
{
    AspectRatioWindowController* first = open(51);
    AspectRatioWindowController* second = open(52);
    QMenu menu;
    // The menu is given only the center and knows no windows; the choice reaches them through it.
    AspectRatioMenu::addItems(menu, center);
    menu.actions()[2]->trigger(); // "1:1"
    for (AspectRatioWindowController* window : { first, second }) {
        EXPECT_EQ(window->viewModel().currentAspectRatio, 1.0);
        // The video area is the content less 40 for the right bar and 30 for the bottom bar. At
        // 1:1 it must be square: a content of 440 by 430 leaves 400 by 400. Rounding to whole
        // pixels is allowed for by the 1.
        const QSizeF content = window->frameConverter().contentSizeForFrame(window->ruleFrame().size());
        EXPECT_NEAR(content.width() - 40, content.height() - 30, 1);
    }
}
