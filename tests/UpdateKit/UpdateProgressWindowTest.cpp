/*
 * Feeds update states into the progress window and compares what its labels, bar and buttons then
 * show with expected values. Most tests build their own window on the fixture's manager and call
 * show() directly, while the button test lets the manager create the window and follows offer,
 * withdrawal and failed start through the state handler. Layout, refusal to close, and closing
 * during an application quit are checked on live windows. The last test saves pictures and
 * measures the drawn bar. The fixture's paths lie in a temporary folder and its launcher only
 * counts calls, so no real helper is started.
 */
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateProgressWindowController.h"
#include "tests/UpdateKit/UpdateFixtures.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

// The two ways to have no notes differ: the default leaves the optional empty, while passing
// QString() gives a present but empty text. The state table uses both and expects the same
// fallback detail line for each.
UpdateInfo release(bool mandatory = false, std::optional<QString> notes = std::nullopt)
{
    return { QStringLiteral("1.1.0"), std::nullopt, QUrl(QStringLiteral("https://127.0.0.1:9/qel-1.1.0.dmg")),
        std::nullopt, mandatory, std::move(notes) };
}

// What the window shows. `bar`: -1 hidden, -2 running the busy animation, else the value in steps.
struct Look {
    QString status;
    QString detail;
    // The real value runs from 0 to 1000, so -1 and -2 cannot collide with it.
    int bar;
    bool update; // shown (and then enabled)
    QString cancel;
    bool cancelShown;
    bool cancelEnabled;
    bool closable;
};

// Reads isHidden() rather than isVisible(), because a child of a window that has not been shown is
// never visible, even when nobody hid it. That lets the same function describe a fresh, unshown
// window. A maximum of 0 is how QProgressBar is told to run its busy animation, so value() means
// nothing then and is not read.
Look lookOf(const UpdateProgressWindowController& w)
{
    const QProgressBar* bar = w.progress();
    return { w.statusLabel()->text(), w.detailLabel()->text(),
        bar->isHidden() ? -1 : (bar->maximum() == 0 ? -2 : bar->value()),
        !w.updateButton()->isHidden() && w.updateButton()->isEnabled(), w.cancelButton()->text(),
        !w.cancelButton()->isHidden(), w.cancelButton()->isEnabled(), w.isCloseButtonVisible() };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Look. Without it a failed comparison would print raw bytes instead of the texts.
void PrintTo(const Look& l, std::ostream* out)
{
    *out << l.status.toStdString() << " | " << l.detail.toStdString() << " | bar " << l.bar << " | update " << l.update
         << " | " << l.cancel.toStdString() << " shown " << l.cancelShown << " enabled " << l.cancelEnabled
         << " | closable " << l.closable;
}

bool operator==(const Look& a, const Look& b)
{
    return a.status == b.status && a.detail == b.detail && a.bar == b.bar && a.update == b.update
        && a.cancel == b.cancel && a.cancelShown == b.cancelShown && a.cancelEnabled == b.cancelEnabled
        && a.closable == b.closable;
}

// Members are built in the order declared: the manager's paths come from folder, and its launcher
// callback writes helperLaunches, so both must stand before it and outlive it.
class UpdateProgressWindow : public ::testing::Test {
protected:
    QTemporaryDir folder;
    int helperLaunches = 0;
    UpdateManager manager { { folder.filePath(QStringLiteral("Updates")), folder.filePath(QStringLiteral("qel.app")),
        [this](const QString&, const QStringList&) -> std::optional<Error> {
            // Returning no error reports a successful launch, so a test that expects no launch has
            // to look at the count.
            ++helperLaunches;
            return std::nullopt;
        },
        [] {} } };
};

TEST_F(UpdateProgressWindow, ShowsEachStateAsItsRowSays)
{
    // The failure rows expect this error's own text in the detail line, so a change to that text
    // must be made in the table too.
    const Error busy = UpdateError::alreadyRunning().toError();
    // The states are shown in order and only the look after the last one is compared, so a row can
    // test what an earlier state leaves behind. Progress is cut, not rounded, for the text: 0.999
    // puts the bar at 999 of 1000 but reads 99%, and only 1.0 reads 100%.
    struct Row {
        const char* name;
        QList<UpdateState> states;
        Look look;
    } rows[] = {
        { "offer", { UpdateState::available(release(false, QStringLiteral("修复问题\n提升速度"))) },
            { "发现新版本 1.1.0", "修复问题\n提升速度", -1, true, "稍后更新", true, true, true } },
        { "offer without notes", { UpdateState::available(release(false, QString())) },
            { "发现新版本 1.1.0", "准备下载更新", -1, true, "稍后更新", true, true, true } },
        { "mandatory offer", { UpdateState::available(release(true)) },
            { "发现新版本 1.1.0", "准备下载更新", -1, true, "稍后更新", false, true, false } },
        { "download", { UpdateState::available(release()), UpdateState::downloading(0.999) },
            { "正在下载更新", "已下载 99%", 999, false, "取消", true, true, false } },
        // The cancel button keeps the offer's visibility.
        { "mandatory download", { UpdateState::available(release(true)), UpdateState::downloading(1.0) },
            { "正在下载更新", "已下载 100%", 1000, false, "取消", false, true, false } },
        { "verifying", { UpdateState::downloading(0.5), UpdateState::verifying() },
            { "正在校验安装包", "请稍候", -2, false, "取消", true, false, false } },
        { "mounting", { UpdateState::downloading(0.5), UpdateState::mounting() },
            { "正在准备安装", "正在挂载 DMG", -2, false, "取消", true, false, false } },
        { "installing", { UpdateState::downloading(0.5), UpdateState::installing() },
            { "正在安装更新", "请不要退出应用", -2, false, "取消", true, false, false } },
        { "restarting", { UpdateState::mounting(), UpdateState::restarting() },
            { "更新完成，正在重启", "应用即将重新打开", 1000, false, "取消", true, false, true } },
        { "completed", { UpdateState::mounting(), UpdateState::completed() },
            { "更新完成", "", 1000, false, "取消", true, false, true } },
        // Stopped: the bar keeps its value, or stands empty after the busy animation, and the
        // window can be closed again.
        { "failed download", { UpdateState::downloading(0.45), UpdateState::failed(busy) },
            { "更新失败", "已有更新任务正在执行", 450, false, "取消", true, false, true } },
        { "failed check", { UpdateState::downloading(0.45), UpdateState::verifying(), UpdateState::failed(busy) },
            { "更新失败", "已有更新任务正在执行", 0, false, "取消", true, false, true } },
        { "cancelled", { UpdateState::downloading(0.45), UpdateState::cancelled() },
            { "已取消更新", "", 450, false, "取消", true, false, true } },
        { "offer after a failure", { UpdateState::failed(busy), UpdateState::available(release()) },
            { "发现新版本 1.1.0", "准备下载更新", -1, true, "稍后更新", true, false, true } },
        { "idle changes nothing", { UpdateState::available(release(true)), UpdateState::idle() },
            { "发现新版本 1.1.0", "准备下载更新", -1, true, "稍后更新", false, true, false } },
    };
    for (const Row& row : rows) {
        // A new window for each row, since buttons and bar keep parts of earlier states and would
        // carry them into the next row.
        UpdateProgressWindowController window(manager);
        for (const UpdateState& state : row.states)
            window.show(state);
        EXPECT_EQ(lookOf(window), row.look) << row.name;
        EXPECT_TRUE(window.window()->isVisible()) << row.name;
        EXPECT_EQ(window.window()->windowTitle(), "应用更新");
    }

    // With idle as its first state the window stays unshown and keeps the look it was built with:
    // the bar is present at 0 and both buttons count as shown, because nothing has hidden them.
    UpdateProgressWindowController fresh(manager);
    fresh.show(UpdateState::idle());
    EXPECT_FALSE(fresh.window()->isVisible());
    EXPECT_EQ(lookOf(fresh), (Look { "准备更新", "", 0, true, "取消", true, true, true }));
}

TEST_F(UpdateProgressWindow, KeepsItsLayoutAndRefusesToCloseWithoutItsCloseButton)
{
    UpdateProgressWindowController window(manager);
    window.show(UpdateState::available(release(true)));
    QWidget* top = window.window();
    EXPECT_EQ(top->size(), QSize(440, 190));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    EXPECT_EQ(top->minimumSize(), top->maximumSize());
    for (QWidget* control : { static_cast<QWidget*>(window.statusLabel()), static_cast<QWidget*>(window.detailLabel()),
             static_cast<QWidget*>(window.progress()) }) {
        // The margins are equal: 28 on the left plus 384 of width leaves 28 of the 440 on the
        // right.
        EXPECT_EQ(control->x(), 28);
        EXPECT_EQ(control->width(), 384);
    }
    EXPECT_EQ(window.statusLabel()->y(), 25);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below it; the 9 is the actual gap. The 18 used for the bar and the buttons works the same
    // way.
    EXPECT_EQ(window.detailLabel()->y(), window.statusLabel()->geometry().bottom() + 1 + 9);
    EXPECT_EQ(window.progress()->y(), window.detailLabel()->geometry().bottom() + 1 + 18);
    EXPECT_EQ(window.updateButton()->geometry(),
        QRect(326, window.progress()->geometry().bottom() + 1 + 18, 86, window.updateButton()->height()));
    // This mandatory offer hides the cancel button, yet its geometry is still laid out: 230 + 86 =
    // 316, which leaves 10 before the update button at 326. That one ends at 412, in line with the
    // bar.
    EXPECT_EQ(window.cancelButton()->x(), 230);
    EXPECT_EQ(window.cancelButton()->width(), 86);
    EXPECT_EQ(window.cancelButton()->y(), window.updateButton()->y());
    EXPECT_LE(window.cancelButton()->geometry().bottom(), 190);
    const QFont status = window.statusLabel()->font();
    EXPECT_EQ(status.pixelSize(), 16);
    EXPECT_EQ(status.weight(), QFont::Medium);

    // A mandatory offer: no close button, and a close request changes nothing.
    EXPECT_FALSE(top->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(top->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // QWidget::close() returns false when the close event is ignored, so this shows that the
    // request reached the window and was turned down.
    EXPECT_FALSE(top->close());
    EXPECT_TRUE(top->isVisible());

    // Each state brings the window back to the centre of its screen.
    top->move(0, 0);
    window.show(UpdateState::downloading(0.1));
    const QRect available = top->screen()->availableGeometry();
    // The slack of 2 absorbs integer rounding when the frame or the free area has an odd size.
    EXPECT_LE((top->frameGeometry().center() - available.center()).manhattanLength(), 2);
    EXPECT_FALSE(top->close());

    window.show(UpdateState::available(release(false)));
    EXPECT_TRUE(top->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Qt hides a widget when its window flags are set, so this checks that the window is on screen
    // again after gaining its close button.
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(top->close());
    EXPECT_FALSE(top->isVisible());
    // Closing only hides the window: the next state brings the same one back.
    window.show(UpdateState::downloading(0.2));
    EXPECT_TRUE(top->isVisible());
}

// The application's quit asks every window to close and stops at one that refuses: stands in
// for that step, after the window has seen the quit, and keeps the event from ending anything.
class QuitClosing : public QObject {
public:
    // Not owned, and must be set before a quit event arrives, because the filter uses it without a
    // check.
    QWidget* window = nullptr;
    // Stays empty until a quit event has come through, so comparing it with true also fails when
    // the filter was not reached.
    std::optional<bool> closed;

protected:
    // Returning true ends the handling of the quit here, so the test process goes on; other events
    // pass through untouched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Quit)
            return false;
        closed = window->close();
        return true;
    }
};

TEST_F(UpdateProgressWindow, NeverStopsTheApplicationFromQuitting)
{
    QuitClosing quit;
    // Installed before the window is built because Qt calls the newest filter first: one that the
    // window puts on the application then sees the quit before this one asks it to close.
    QCoreApplication::instance()->installEventFilter(&quit);
    UpdateProgressWindowController window(manager);
    quit.window = window.window();
    window.show(UpdateState::available(release(true)));
    QEvent event(QEvent::Quit);
    // sendEvent() delivers before it returns, so the result can be read on the next line.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    EXPECT_EQ(quit.closed, true);
    EXPECT_FALSE(window.window()->isVisible());

    // Afterwards a close request is refused again.
    window.show(UpdateState::downloading(0.3));
    // Gives queued events a chance to run before the window is asked again.
    spin(20);
    EXPECT_FALSE(window.window()->close());
    EXPECT_TRUE(window.window()->isVisible());
}

TEST_F(UpdateProgressWindow, ItsButtonsStartOrWithdrawTheManagersOfferAndItShowsEveryStateFirst)
{
    QStringList shownWhenHandled;
    // Reads the label at the moment the handler runs, so each entry proves that the window had
    // already taken on the state being reported. A failed assertion in here leaves only the
    // lambda, not the test.
    manager.setStateHandler([&](const UpdateState&) {
        ASSERT_TRUE(manager.madeProgressWindow());
        shownWhenHandled.append(manager.madeProgressWindow()->statusLabel()->text());
    });
    // The manager makes its window only when there is something to show.
    EXPECT_FALSE(manager.madeProgressWindow());
    manager.offerUpdate(release());
    ASSERT_TRUE(waitUntil([&] { return shownWhenHandled.size() == 1; }));
    // The same window serves the later offer as well, so this reference is used to the end of the
    // test.
    UpdateProgressWindowController& window = *manager.madeProgressWindow();
    EXPECT_EQ(shownWhenHandled, QStringList({ "发现新版本 1.1.0" }));
    EXPECT_TRUE(window.window()->isVisible());

    // Later: the offer is withdrawn and the window closes; the update button then does nothing.
    window.cancelButton()->click();
    // The offer is gone as soon as the click returns, whereas the idle state reaches the handler
    // later and has to be waited for.
    EXPECT_FALSE(manager.pendingUpdate());
    EXPECT_FALSE(window.window()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return shownWhenHandled.size() == 2; }));
    EXPECT_EQ(manager.state(), UpdateState::idle());
    // Calls the button's action directly with no offer pending. The short wait that follows would
    // let a wrongly started update report a state, and the count must still be 2.
    window.updateClicked();
    spin(20);
    EXPECT_EQ(shownWhenHandled.size(), 2);
    EXPECT_FALSE(window.window()->isVisible());

    // Now: the offered release is started (its plain-http address is refused by the download).
    UpdateInfo plain = release();
    plain.downloadURL.setScheme(QStringLiteral("http"));
    manager.offerUpdate(plain);
    ASSERT_TRUE(waitUntil([&] { return shownWhenHandled.size() == 3; }));
    window.updateButton()->click();
    EXPECT_FALSE(manager.pendingUpdate());
    // The fourth text is the failure itself, so the address is refused before any download state
    // is reported.
    ASSERT_TRUE(waitUntil([&] { return shownWhenHandled.size() == 4; }));
    EXPECT_EQ(shownWhenHandled.last(), "更新失败");
    EXPECT_EQ(window.detailLabel()->text(), "更新地址必须使用 HTTPS");
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(helperLaunches, 0);
}

// Saves the window of an offer and of a download at 45 % as PNG files under the build folder
// for a person to look at: screenshots/update-offer.<platform>.png and
// screenshots/update-download-45.<platform>.png. On X11 the grab includes the window
// manager's frame, when there is one.
TEST_F(UpdateProgressWindow, ScreenshotsOfAnOfferAndADownloadAt45Percent)
{
    // QStringLiteral needs a literal, so the build has to define this macro as a quoted string.
    const QString shots = QStringLiteral(QEL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    const QString platform = QGuiApplication::platformName();
    // An assertion that fails in here returns from the lambda only; the checks after the call
    // still run.
    const auto save = [&](UpdateProgressWindowController& window, const QString& name) {
        QWidget* top = window.window();
        // There is no window handle until the native window exists, hence the null check before
        // asking whether it is exposed.
        ASSERT_TRUE(waitUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }));
        spin(300);
        QImage shot;
        if (platform == QLatin1String("xcb")) {
            const QRect frame = top->frameGeometry();
            // Window 0 stands for the whole screen, so this copies whatever is displayed inside
            // the frame's rectangle. The other branch renders the widget itself and has no frame.
            shot = top->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        } else {
            shot = top->grab().toImage();
        }
        EXPECT_TRUE(shot.save(shots + QStringLiteral("/update-%1.%2.png").arg(name, platform)));
    };
    // The share of the bar's middle row drawn in the highlight colour.
    const auto filled = [](UpdateProgressWindowController& window) {
        const QImage bar = window.progress()->grab().toImage();
        const QColor highlight = window.progress()->palette().color(QPalette::Highlight);
        int count = 0;
        for (int x = 0; x < bar.width(); ++x) {
            const QColor pixel = bar.pixelColor(x, bar.height() / 2);
            // Hue alone is not enough: grey pixels report a hue of -1, which can lie near a
            // reddish highlight, so the saturation limit keeps the pale, empty part of the bar
            // out.
            count += std::abs(pixel.hue() - highlight.hue()) < 20 && pixel.saturation() > 60 ? 1 : 0;
        }
        return double(count) / bar.width();
    };
    // Whether the label draws anything but its background.
    const auto inked = [](QLabel* label) {
        const QImage image = label->grab().toImage();
        // Takes the top left pixel as the background, which holds as long as the text leaves that
        // corner free.
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    return true;
        return false;
    };

    UpdateProgressWindowController offer(manager);
    offer.show(UpdateState::available(release(false, QStringLiteral("修复了若干问题，提升了串流的稳定性"))));
    save(offer, QStringLiteral("offer"));
    EXPECT_TRUE(inked(offer.statusLabel()));
    EXPECT_TRUE(inked(offer.detailLabel()));
    // Both windows are centred, and on X11 the picture is copied from the screen, so the first one
    // is closed before the second is saved.
    offer.close();

    UpdateProgressWindowController download(manager);
    download.show(UpdateState::available(release()));
    download.show(UpdateState::downloading(0.45));
    save(download, QStringLiteral("download-45"));
    EXPECT_EQ(download.detailLabel()->text(), "已下载 45%");
    // On a bar 384 pixels wide 45% is about 173 pixels, and the tolerance accepts roughly 157 to
    // 188, leaving room for borders and rounded ends.
    EXPECT_NEAR(filled(download), 0.45, 0.04);
}

} // namespace
