#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateProgressWindowController.h"
#include "qel/Platform/Process.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

namespace {

QString xprop(const QStringList& arguments)
{
    return QString::fromUtf8(Process::run(QStringLiteral("/usr/bin/xprop"), arguments).standardOutput);
}

// The window manager's stacking order of the client windows, bottom first.
QList<WId> stacking()
{
    QList<WId> order;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (const QRegularExpressionMatch& match : id.globalMatch(xprop({ "-root", "_NET_CLIENT_LIST_STACKING" })))
        order.append(WId(match.captured().toULongLong(nullptr, 16)));
    return order;
}

QString property(WId window, const char* name)
{
    return xprop({ "-id", QString::number(window), QString::fromLatin1(name) });
}

// Notes when the window it watches is minimised.
class MinimiseWatch : public QObject {
public:
    bool minimised = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            minimised = minimised || static_cast<QWidget*>(watched)->isMinimized();
        return false;
    }
};

// The update window under a real window manager (scripts/run-with-window-manager), which decides
// the stacking and offers its own title-bar buttons. Elsewhere these cases skip.
class UpdateWindowStacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager";
        ASSERT_TRUE(windowManagerFramesWindows()) << "no window manager frames windows";
    }

    QTemporaryDir folder;
    UpdateManager manager { { folder.filePath(QStringLiteral("Updates")), folder.filePath(QStringLiteral("qel.app")),
        [](const QString&, const QStringList&) -> std::optional<Error> { return std::nullopt; }, [] {} } };
};

// At start-up the offer comes before the main window is shown: the main window must not
// cover it, and a mandatory offer must stay in sight.
TEST_F(UpdateWindowStacking, AnOfferStaysAboveTheMainWindowThatAppearsLaterAndComesBackWhenMinimised)
{
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("qel"));
    main.resize(1325, 740);
    // As the client makes its main window: handed over before it is shown.
    manager.setMainWindow(&main);
    manager.offerUpdate({ QStringLiteral("1.1.0"), std::nullopt, QUrl(QStringLiteral("https://127.0.0.1:9/qel.dmg")),
        std::nullopt, true, QStringLiteral("修复了若干问题") });
    ASSERT_TRUE(
        waitUntil([&] { return manager.madeProgressWindow() && manager.madeProgressWindow()->window()->isVisible(); }));
    QWidget* offer = manager.madeProgressWindow()->window();
    ASSERT_TRUE(waitUntil([&] { return offer->windowHandle()->isExposed(); }));
    spin(300);

    main.show();
    main.raise();
    main.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return main.windowHandle()->isExposed(); }));
    const auto above = [&] {
        const QList<WId> order = stacking();
        return order.contains(main.winId()) && order.indexOf(offer->winId()) > order.indexOf(main.winId());
    };
    EXPECT_TRUE(waitUntil(above, 3000)) << property(offer->winId(), "WM_TRANSIENT_FOR").toStdString();
    EXPECT_TRUE(property(offer->winId(), "WM_TRANSIENT_FOR").contains(QStringLiteral("0x%1").arg(main.winId(), 0, 16)));
    // The main window on a new native window (the client's web view makes Qt replace it): the
    // window becomes the transient of the new one.
    const WId first = main.winId();
    main.hide();
    main.windowHandle()->destroy();
    main.show();
    ASSERT_TRUE(waitUntil([&] { return main.winId() != first && main.windowHandle()->isExposed(); }));
    EXPECT_TRUE(waitUntil(
        [&] {
            return property(offer->winId(), "WM_TRANSIENT_FOR")
                       .contains(QStringLiteral("0x%1").arg(main.winId(), 0, 16))
                && above();
        },
        3000))
        << property(offer->winId(), "WM_TRANSIENT_FOR").toStdString();
    // A fixed size leaves nothing to maximise.
    EXPECT_FALSE(property(offer->winId(), "_NET_WM_ALLOWED_ACTIONS").contains("MAXIMIZE"));

    // For a person to look at: build/screenshots/update-offer-above-main.xcb.png.
    spin(500);
    const QString shots = QStringLiteral(QEL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    offer->screen()->grabWindow(0).save(shots + QStringLiteral("/update-offer-above-main.xcb.png"));

    // The window manager draws a minimise button all the same; it minimises as this does (and
    // takes the main window with its transient).
    const auto minimise = [](WId window) {
        return Process::run(QStringLiteral("/usr/bin/xdotool"), { "windowminimize", QString::number(window) })
            .succeeded();
    };
    const auto inState = [&](const char* state) {
        return property(offer->winId(), "WM_STATE").contains(state)
            && property(main.winId(), "WM_STATE").contains(state);
    };
    MinimiseWatch watch;
    offer->installEventFilter(&watch);
    ASSERT_TRUE(minimise(offer->winId()));
    EXPECT_TRUE(waitUntil([&] { return watch.minimised; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return inState("Normal") && above(); }, 3000))
        << property(offer->winId(), "WM_STATE").toStdString();

    // Anything but a mandatory offer goes with the client when it is minimised.
    manager.offerUpdate({ QStringLiteral("1.1.0"), std::nullopt, QUrl(QStringLiteral("https://127.0.0.1:9/qel.dmg")),
        std::nullopt, false, std::nullopt });
    ASSERT_TRUE(waitUntil([&] { return manager.madeProgressWindow()->isCloseButtonVisible() && offer->isVisible(); }));
    spin(300);
    ASSERT_TRUE(minimise(main.winId()));
    EXPECT_TRUE(waitUntil([&] { return inState("Iconic"); }, 3000)) << property(main.winId(), "WM_STATE").toStdString();
    spin(300);
    EXPECT_TRUE(inState("Iconic"));
}

} // namespace
