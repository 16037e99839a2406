#include "qel/Platform/WindowCentring.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

// The placement of a window the client places on its own: inside the screen's available area
// with its frame, its own size where that fits.
TEST(WindowCentring, TheFrameIsFittedInsideTheAvailableArea)
{
    const QMargins openbox(1, 20, 1, 5); // its default theme's borders and title bar
    const struct {
        const char* name;
        QSize size;
        QSize minimum;
        QMargins frame;
        QRect area;
        QRect expected;
    } cases[] = {
        { "fits: centred", QSize(400, 300), QSize(), openbox, QRect(0, 0, 1920, 1080), QRect(760, 397, 400, 300) },
        { "fits with its frame just so", QSize(1325, 740), QSize(800, 600), openbox, QRect(0, 0, 1366, 768),
            QRect(20, 21, 1325, 740) },
        { "too tall with its frame", QSize(1325, 740), QSize(800, 600), openbox, QRect(0, 0, 1366, 740),
            QRect(20, 20, 1325, 715) },
        { "too wide", QSize(1325, 740), QSize(800, 600), QMargins(), QRect(0, 0, 800, 800), QRect(0, 30, 800, 740) },
        { "below the area's panel, on the second screen", QSize(1325, 740), QSize(800, 600), openbox,
            QRect(1920, 24, 1024, 744), QRect(1921, 44, 1022, 719) },
        { "larger than the area even at its minimum: the title bar stays on it", QSize(1325, 740), QSize(800, 600),
            openbox, QRect(0, 0, 640, 480), QRect(1, 20, 800, 600) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fittedClientGeometry(c.size, c.minimum, c.frame, c.area), c.expected) << c.name;
}

namespace {

// Windows under a real window manager (scripts/run-with-window-manager): its frame is known
// only once a window is on screen. Elsewhere these cases skip.
class FramedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager";
    }

    // Shows the window centred as the client does before it is framed, and waits until the
    // window manager has framed it and it has settled.
    static bool showFramed(QWidget& window)
    {
        centreOnScreen(&window);
        window.show();
        const bool framed = waitUntil([&] { return window.frameGeometry() != window.geometry(); }, 10000);
        spin(300);
        return framed;
    }

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
};

} // namespace

TEST_F(FramedWindows, ACentredWindowIsCentredWithItsFrame)
{
    QWidget window;
    window.resize(400, 300);
    ASSERT_TRUE(showFramed(window));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_NEAR(window.frameGeometry().center().x(), area.center().x(), 1);
    EXPECT_NEAR(window.frameGeometry().center().y(), area.center().y(), 1);
}

TEST_F(FramedWindows, AWindowWhoseFrameWouldRunOffTheScreenShrinksToFitIt)
{
    QWidget window;
    window.setMinimumSize(200, 100);
    // The client area alone fits; with the title bar the frame would not.
    window.resize(600, area.height() - 4);
    ASSERT_TRUE(showFramed(window));
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().y() << " " << window.frameGeometry().height();
    EXPECT_EQ(window.width(), 600);
    EXPECT_EQ(window.frameGeometry().height(), area.height());
}
