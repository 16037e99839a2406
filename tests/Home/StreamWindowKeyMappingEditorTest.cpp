#include "StreamWindowEditorFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace qel;
using namespace qel::test;

namespace {

// What the stream window does around its key-mapping editor: it makes room for the panel,
// opens it from its key-mapping button, keeps the markers on the stream while it turns, and
// ends a capture when the user leaves it.
class StreamWindowKeyMappingEditorTest : public StreamWindowEditorFixture { };

// On a real X server under a window manager (the test command starts one): the edit popover is
// a window of its own, and which window is active is the window manager's, as users have it.
class KeyMappingPopoverOnX11 : public StreamWindowEditorFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
    }
};

} // namespace

TEST_F(StreamWindowKeyMappingEditorTest, OpeningAndClosingResizeTheWindowByThePanel)
{
    AspectRatioWindowController* window = open(61);
    const KeyMappingEditor& editor = window->keyMappingEditor();
    QToolButton* button = window->controlButtons()->button(ControlButtonID::keyboardMapping);
    const QRectF closed = window->ruleFrame();
    const QSize closedMinimum = window->window()->minimumSize();
    const QSize video = window->mainView()->size();

    window->setKeyMappingPanelVisible(true);
    ASSERT_TRUE(waitUntil([&] { return window->ruleFrame().width() == closed.width() + 280; }));
    EXPECT_EQ(window->ruleFrame().topLeft(), closed.topLeft());
    EXPECT_EQ(window->window()->minimumSize(), closedMinimum + QSize(280, 0));
    EXPECT_TRUE(button->isChecked());
    ASSERT_NE(editor.keyMappingPanelView(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->keyMappingPanel()->width() == 280; }));
    EXPECT_EQ(window->mainView()->size(), video);
    ASSERT_NE(editor.keyMappingOverlayContainer(), nullptr);
    EXPECT_EQ(editor.keyMappingOverlayContainer()->parentWidget(), window->mainView());
    EXPECT_TRUE(editor.keyMappingOverlayContainer()->isVisible());

    // Asking again changes nothing: no resize, no new content.
    KeyMappingPanelView* content = editor.keyMappingPanelView();
    window->setKeyMappingPanelVisible(true);
    EXPECT_EQ(editor.keyMappingPanelView(), content);
    EXPECT_EQ(window->ruleFrame().width(), closed.width() + 280);

    window->setKeyMappingPanelVisible(false);
    ASSERT_TRUE(waitUntil([&] { return window->ruleFrame().width() == closed.width(); }));
    EXPECT_EQ(window->ruleFrame().topLeft(), closed.topLeft());
    EXPECT_EQ(window->window()->minimumSize(), closedMinimum);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(editor.keyMappingPanelView(), nullptr);
    EXPECT_TRUE(window->keyMappingPanel()->isHidden());
    window->setKeyMappingPanelVisible(false);
    EXPECT_EQ(window->ruleFrame().width(), closed.width());
}

// The button opens the panel and matches the phone's game; pressed again it closes the panel.
TEST_F(StreamWindowKeyMappingEditorTest, TheKeyMappingButtonOpensThePanelOnTheGamesPlan)
{
    AspectRatioWindowController* window = openOnTheDemoGame(66);
    EXPECT_TRUE(window->isKeyMappingPanelVisible());
    EXPECT_EQ(popupTitles(window->keyMappingEditor()),
        QStringList({ QStringLiteral("demo_wasd"), QStringLiteral("demo_arrows") }));
    clickKeyMappingButton(window);
    EXPECT_FALSE(window->isKeyMappingPanelVisible());
}

// A rotation refits the window; the applied plan's markers follow the new stream area.
TEST_F(StreamWindowKeyMappingEditorTest, TheMarkersFollowARotation)
{
    AspectRatioWindowController* window = open(63);
    const KeyMappingViewModel& model = window->keyMappingViewModel();
    editThePlan(window);
    window->setKeyMappingPanelVisible(false);
    const KeyMappingOverlayView* overlay = window->keyMappingEditor().keyMappingOverlayContainer();
    ASSERT_TRUE(overlay->isVisible());

    window->setRotation(true, true, 90);
    ASSERT_TRUE(waitUntil([&] { return window->mainView()->width() > window->mainView()->height(); }));
    ASSERT_TRUE(waitUntil([&] {
        return overlay->geometry() == window->keyMappingEditor().streamPictureRect() && !overlay->markers().isEmpty()
            && overlay->markers()[0]->geometry() == expectedFrame(model.appliedKeyMappings[0], *overlay);
    }));
    expectMarkersOf(model.appliedKeyMappings, *overlay);
}

// A capture waits for keys only while the user is at the panel: closing it, another window
// becoming active or the window closing ends it, and the keys then go where they always go.
TEST_F(StreamWindowKeyMappingEditorTest, ACaptureEndsWhenThePanelOrTheWindowGoes)
{
    QWidget other;
    other.resize(100, 100);
    struct Path {
        const char* label;
        std::function<void(AspectRatioWindowController&)> run;
        bool userComesBack; // to the open panel
    };
    const Path paths[] = {
        { "the panel's close button",
            [](AspectRatioWindowController& window) {
                window.keyMappingEditor().keyMappingPanelView()->closeButton()->click();
            },
            false },
        { "another window becomes active",
            [&](AspectRatioWindowController&) {
                other.show();
                other.activateWindow();
                EXPECT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
            },
            true },
        { "the window closes", [](AspectRatioWindowController& window) { window.window()->close(); }, false },
    };
    int device = 120;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.label);
        other.hide();
        const int id = ++device;
        AspectRatioWindowController* window = editThePlan(openFocused(id));
        KeyMappingViewModel& model = window->keyMappingViewModel();
        const KeyMappingItem j = model.keyMappings[0];
        click(window->window(), centreInWindow(markerOf(window, j)));
        ASSERT_TRUE(model.pendingKeyCapture());

        path.run(*window);
        EXPECT_FALSE(model.pendingKeyCapture());
        EXPECT_EQ(status(window), "按键设置已取消");
        if (path.userComesBack) {
            EXPECT_EQ(window->keyMappingEditor().keyMappingPanelView()->statusLabel()->text(),
                QStringLiteral("按键设置已取消"));
            EXPECT_TRUE(markerOf(window, j)->closeButton()->isHidden());
            // Back at the window, K types on the phone; J's mapping keeps its key.
            window->window()->activateWindow();
            ASSERT_TRUE(waitUntil([&] { return window->mainView()->hasFocus(); }));
            key(QEvent::KeyPress, Qt::Key_K, 45, QStringLiteral("k"));
            key(QEvent::KeyRelease, Qt::Key_K, 45, QStringLiteral("k"));
            EXPECT_EQ(received(id).texts, QStringList { QStringLiteral("k") });
            EXPECT_EQ(model.keyMappings[0].windowsKey, 74);
        }
        window->window()->close();
        flushDeletes();
    }
}

TEST_F(KeyMappingPopoverOnX11, AssigningAKeyThroughTheEditPopover)
{
    AspectRatioWindowController* window = editThePlan(openFocused(125));
    KeyMappingViewModel& model = window->keyMappingViewModel();
    const KeyMappingItem move = model.keyMappings[2];
    click(window->window(), centreInWindow(markerOf(window, move)));
    QPointer<KeyMappingEditPopover> popover = window->keyMappingEditor().keyMappingEditPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));

    QPointer<QPushButton> up = popover->directionButton(KeyMappingDirection::up);
    up->click();
    ASSERT_TRUE(model.pendingKeyCapture());
    EXPECT_EQ(model.pendingKeyCapture()->slot(), KeyMappingSlot::directionBinding(move.id(), KeyMappingDirection::up));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->text(), QStringLiteral("按下键盘按键"));
    EXPECT_TRUE(waitUntil([&] { return popover.isNull(); }));
    EXPECT_EQ(status(window), "请按下键盘按键，最多支持 2 个组合键");
    EXPECT_FALSE(markerOf(window, move)->closeButton()->isHidden());

    // K, alone: set once the capture's wait for a second key is over.
    ASSERT_TRUE(waitUntil([&] { return window->mainView()->hasFocus(); }));
    key(QEvent::KeyPress, Qt::Key_K, 45, QStringLiteral("k"));
    key(QEvent::KeyRelease, Qt::Key_K, 45, QStringLiteral("k"));
    ASSERT_TRUE(waitForStatus(window, QStringLiteral("已设置按键：K"), 3000)) << status(window);
    EXPECT_EQ(model.keyMappings[2].directionBindings.at(KeyMappingDirection::up).windowsKey, 75);
    EXPECT_EQ(markerOf(window, move)->moveKeyLabel(KeyMappingDirection::up)->text(), QStringLiteral("K"));
    EXPECT_TRUE(received(125).texts.isEmpty());
}
