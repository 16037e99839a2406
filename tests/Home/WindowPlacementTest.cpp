/*
 * Checks the placement rules as plain calculations on rectangles, without opening a window, and
 * the store that keeps window frames between runs. A placement test starts from the shared
 * input(), adds a reference or saved frame, and compares the resulting frame and its savesFrame
 * flag with numbers worked out by hand. Rule frames have y growing upward, so a smaller y is lower
 * on the screen. The store tests cover the text form by itself first, then a round trip through a
 * settings file.
 */
#include "qel/Home/WindowPlacement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

TEST(WindowPlacementTest, ModeFromTheSetting)
{
    // Letter case is ignored but spaces are not, so " off" counts as unknown. An absent or unknown
    // setting falls back to centre.
    const std::pair<std::optional<QString>, WindowPlacementMode> cases[] = {
        { std::nullopt, WindowPlacementMode::centre },
        { "on", WindowPlacementMode::centre },
        { "off", WindowPlacementMode::cascade },
        { "OFF", WindowPlacementMode::cascade },
        { "oFf", WindowPlacementMode::cascade },
        { "remember", WindowPlacementMode::remember },
        { "ReMeMbEr", WindowPlacementMode::remember },
        { "", WindowPlacementMode::centre },
        { " off", WindowPlacementMode::centre },
        { "centre", WindowPlacementMode::centre },
    };
    for (const auto& [setting, mode] : cases)
        EXPECT_EQ(WindowPlacementRules::mode(setting), mode) << setting.value_or("<absent>").toStdString();
}

namespace {

// Rule frames: a main screen and a second one to its right.
const QRectF mainArea(0, 0, 1920, 1050);
// Covers x from 1920 to 3200 and y from 100 to 1000. Its bottom edge is not at 0, so a clamp that
// ignores the area's origin would show.
const QRectF secondArea(1920, 100, 1280, 900);

// The common starting point has neither a reference window nor a saved frame; tests add what they
// need to their own copy.
WindowPlacementInput input()
{
    WindowPlacementInput in;
    in.frameSize = QSizeF(420, 770);
    in.screenAreas = { mainArea, secondArea };
    in.centringArea = mainArea;
    return in;
}

} // namespace

TEST(WindowPlacementTest, CentreAndCascadeWithoutAReference)
{
    // Centred on the main area: x = (1920 - 420) / 2 = 750 and y = (1050 - 770) / 2 = 140.
    const QRectF centred(750, 140, 420, 770);
    // With no window to step away from, cascade gives the same frame as centre.
    for (const WindowPlacementMode mode : { WindowPlacementMode::centre, WindowPlacementMode::cascade }) {
        const WindowPlacement placement = WindowPlacementRules::place(mode, input());
        EXPECT_EQ(placement.frame, centred);
        EXPECT_FALSE(placement.savesFrame);
    }
    // Centre ignores a reference window.
    WindowPlacementInput in = input();
    in.referenceFrame = QRectF(10, 10, 420, 770);
    EXPECT_EQ(WindowPlacementRules::place(WindowPlacementMode::centre, in).frame, centred);
    // A window taller than the screen keeps its title bar on it.
    in.frameSize = QSizeF(420, 1200);
    // The height is cut from 1200 to the area's 1050 and y becomes 0, while x stays at 750.
    EXPECT_EQ(WindowPlacementRules::place(WindowPlacementMode::centre, in).frame, QRectF(750, 0, 420, 1050));
}

TEST(WindowPlacementTest, CascadeFromTheReferenceKeptOnItsScreen)
{
    // The area is that of the reference window's screen, and it bounds the result even where the
    // new window would reach onto a neighbouring screen.
    struct Case {
        QRectF reference;
        std::optional<QRectF> area;
        QSizeF size;
        QRectF expected;
    };
    // In the third case the candidate is (1736, -46). Its right edge, 2156, passes 1920, so x
    // becomes 1920 - 420 = 1500, and y is raised to 0. In the fifth, 900 - 56 = 844 puts the top
    // at 1244, so y drops to 1050 - 400 = 650. Excess height is cut, but excess width is kept and
    // the window starts at the left edge.
    const Case cases[] = {
        // 36 right of and 56 below the reference, the new window's own size.
        { { 100, 200, 420, 770 }, mainArea, { 420, 770 }, { 136, 144, 420, 770 } },
        { { 2000, 400, 420, 770 }, secondArea, { 500, 600 }, { 2036, 344, 500, 600 } },
        // Below the screen's bottom and past its right edge: moved up and left onto the screen.
        { { 1700, 10, 420, 770 }, mainArea, { 420, 770 }, { 1500, 0, 420, 770 } },
        // Wider than the screen: at its left edge.
        { { 1700, 200, 420, 770 }, secondArea, { 1500, 600 }, { 1920, 144, 1500, 600 } },
        // Above the top: moved down.
        { { 100, 900, 420, 400 }, mainArea, { 420, 400 }, { 136, 650, 420, 400 } },
        // Taller than the screen: limited to its height.
        { { 2000, 200, 420, 770 }, secondArea, { 420, 1200 }, { 2036, 100, 420, 900 } },
        // No screen for the reference: the candidate as it is.
        { { 100, 10, 420, 770 }, std::nullopt, { 420, 770 }, { 136, -46, 420, 770 } },
    };
    for (const Case& c : cases) {
        WindowPlacementInput in = input();
        in.frameSize = c.size;
        in.referenceFrame = c.reference;
        in.referenceScreenArea = c.area;
        const WindowPlacement placement = WindowPlacementRules::place(WindowPlacementMode::cascade, in);
        EXPECT_EQ(placement.frame, c.expected) << c.reference.x() << "," << c.reference.y();
        EXPECT_FALSE(placement.savesFrame);
    }
}

TEST(WindowPlacementTest, RememberRestoresAFrameOnAScreenAndAlwaysSaves)
{
    struct Case {
        std::optional<QRectF> saved;
        QRectF expected;
    };
    // A frame that touches a screen is restored unchanged, even when part of it lies outside. The
    // frame at x = -600 ends at -100, short of the main area, so it is centred with its own size:
    // (1920 - 500) / 2 = 710 and (1050 - 700) / 2 = 175.
    const Case cases[] = {
        { QRectF(300, 200, 500, 700), QRectF(300, 200, 500, 700) },
        { QRectF(2500, 300, 420, 600), QRectF(2500, 300, 420, 600) },
        // Partly on a screen is on it.
        { QRectF(-100, -100, 420, 600), QRectF(-100, -100, 420, 600) },
        // On a screen that is gone: centred, keeping the restored size.
        { QRectF(5000, 300, 500, 700), QRectF(710, 175, 500, 700) },
        { QRectF(-600, 300, 500, 700), QRectF(710, 175, 500, 700) },
        // Nothing saved: centred with the window's own size.
        { std::nullopt, QRectF(750, 140, 420, 770) },
    };
    for (const Case& c : cases) {
        WindowPlacementInput in = input();
        in.savedFrame = c.saved;
        // A reference is present to show that remember does not fall back to cascade, which would
        // give (136, 144).
        in.referenceFrame = QRectF(100, 200, 420, 770);
        const WindowPlacement placement = WindowPlacementRules::place(WindowPlacementMode::remember, in);
        EXPECT_EQ(placement.frame, c.expected) << (c.saved ? c.saved->x() : -1);
        // Saving is on even when nothing could be restored, so the next frame of the window is
        // remembered.
        EXPECT_TRUE(placement.savesFrame);
    }
}

TEST(WindowFrameStoreTest, TextFormat)
{
    EXPECT_EQ(WindowFrameStore::settingKey(1234), "cloudphone-window-1234");
    EXPECT_EQ(WindowFrameStore::format(QRect(-1440, 27, 415, 697)), "-1440 27 415 697");
    // The parser wants exactly four whole numbers with single spaces between them, and a width and
    // height of at least 1. A position may be negative, for screens left of or above the primary
    // one. The last case does not fit a 32-bit int and is rejected, not cut down.
    const std::pair<QString, std::optional<QRect>> cases[] = {
        { "-1440 27 415 697", QRect(-1440, 27, 415, 697) },
        { "0 0 1 1", QRect(0, 0, 1, 1) },
        { "", std::nullopt },
        { "1 2 3", std::nullopt },
        { "1 2 3 4 5", std::nullopt },
        { "1  2 3 4", std::nullopt },
        { "1 2 0 4", std::nullopt },
        { "1 2 3 -4", std::nullopt },
        { "1 2 3.5 4", std::nullopt },
        { "a b c d", std::nullopt },
        { "{{100, 100}, {415, 697}}", std::nullopt },
        { "1 2 3 99999999999", std::nullopt },
    };
    for (const auto& [text, frame] : cases)
        EXPECT_EQ(WindowFrameStore::parse(text), frame) << text.toStdString();
}

TEST(WindowFrameStoreTest, SavedFramesSurviveTheStore)
{
    TemporaryHome home;
    const QString path = home.filePath("config/defaults.json");
    {
        // The block ends the life of this manager before another opens the same path, so the
        // values read later come from the file.
        SettingsManager settings(path);
        EXPECT_EQ(WindowFrameStore::load(settings, 7), std::nullopt);
        WindowFrameStore::save(settings, 7, QRect(10, 20, 415, 697));
        WindowFrameStore::save(settings, 8, QRect(30, 40, 500, 600));
        // Written under a real window key, so load() does find text and has to report the failed
        // parse as no frame.
        settings.set(QString("garbage"), WindowFrameStore::settingKey(9));
    }
    SettingsManager reopened(path);
    EXPECT_EQ(WindowFrameStore::load(reopened, 7), QRect(10, 20, 415, 697));
    EXPECT_EQ(WindowFrameStore::load(reopened, 8), QRect(30, 40, 500, 600));
    EXPECT_EQ(WindowFrameStore::load(reopened, 9), std::nullopt);
    // The frame is an ordinary string setting in the file, in the same form that format()
    // produces.
    EXPECT_EQ(reopened.string(QString("cloudphone-window-7")), QString("10 20 415 697"));
}
