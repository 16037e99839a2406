/*
 * Exercises the marker widgets and the overlay that holds them by sending Qt events and reading
 * back geometry, pixels and callback counts. The tests build a MarkerWindow, which stacks an
 * overlay over a press-counting widget and wires its markers' callbacks to shared counters. Mouse
 * events go to the top-level window, so Qt's hit testing chooses between close button, marker,
 * overlay and touch view, while enter, leave and wheel events are sent straight to one widget. The
 * counters start at zero with a new window and are not reset within it, so a later expectation
 * includes the events sent before it.
 */
#include "qel/KeyMapping/Editor/KeyMappingMarkerView.h"
#include "qel/KeyMapping/Editor/KeyMappingMarkerGeometry.h"
#include "qel/KeyMapping/Editor/KeyMappingOverlayView.h"
#include "qel/KeyMapping/Editor/KeyMappingStyle.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

using namespace qel;
using namespace qel::test;

namespace {

using D = KeyMappingDirection;

// A stream view holding a touch view that counts its presses, with the overlay over it.
class MarkerWindow {
public:
    // The touch view and the overlay get the same rectangle as the window, so one point means the
    // same in all three and a marker's frame can be used directly to pick a click position. The
    // window must be shown before mouse() is used, since a widget has no windowHandle() until its
    // native window exists.
    MarkerWindow()
    {
        top.resize(400, 400);
        touch = new PressCounter(&top);
        touch->setGeometry(top.rect());
        overlay.attachTo(&top);
        overlay.layOver(top.rect());
        overlay.show();
        top.show();
    }

    // The identifier is written without braces and in upper case; it only has to be unique within
    // the window. The callbacks capture this, so a marker must not outlive its MarkerWindow.
    KeyMappingMarkerView* addMarker(KeyMappingType type, const QRect& frame, const QString& title = QStringLiteral("J"))
    {
        KeyMappingMarkerView* marker = overlay.addMarker(
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), title, type, {}, QRectF(frame));
        marker->editAction = [this] { ++edits; };
        marker->closeAction = [this] { ++closes; };
        marker->showCloseAction = [this] { ++shows; };
        marker->hideCloseAction = [this] { ++hides; };
        // The conditional yields the counter itself, not a copy, so the increment lands in the
        // member. The closing call of a drag counts only in dragEnds, which leaves dragMoves for
        // the calls before the release.
        marker->dragAction
            = [this](KeyMappingMarkerView&, const QMouseEvent&, bool ended) { ++(ended ? dragEnds : dragMoves); };
        // Sums the vertical angle delta instead of counting calls, so the test sees the amount
        // that arrived as well as the fact that something did.
        marker->scrollAction
            = [this](KeyMappingMarkerView&, const QWheelEvent& event) { scrolls += event.angleDelta().y(); };
        return marker;
    }

    // The event as the window system delivers it: Qt picks the receiver under the pointer.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        // Local and window position are equal because the receiver is the window itself; only the
        // global position has to be mapped.
        QMouseEvent event(type, QPointF(at), QPointF(at), top.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, {});
        // Sent to a marker directly, the event would skip hit testing, and the tests for clicks
        // that pass through or hit the overhanging close button would prove nothing.
        QCoreApplication::sendEvent(top.windowHandle(), &event);
    }
    void click(QPoint at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        // The buttons argument is the state after the event, hence no button on the release.
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }

    // QWidget's own mousePressEvent ignores the event so that it travels on to the parent. This
    // override does not call it, so a press counted here stays here.
    struct PressCounter : QWidget {
        using QWidget::QWidget;
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };

    // The order of these members matters. Members are destroyed in reverse, so the overlay goes
    // first and takes itself off its parent's child list. Were top destroyed first, it would try
    // to delete the overlay, which is a member and not a heap object.
    QWidget top;
    // Owned by top as its child, so nothing here deletes it.
    PressCounter* touch = nullptr;
    KeyMappingOverlayView overlay;
    // Totals over all markers of this window: a count tells that some marker called back, not
    // which one.
    int edits = 0, closes = 0, shows = 0, hides = 0, dragMoves = 0, dragEnds = 0, scrolls = 0;
};

// Adds up the red, green and blue differences and accepts a pixel when the sum is below the
// tolerance; alpha is not compared. With the default of 40, a pixel off by 13 in each channel
// matches (39) and one off by 14 does not (42). This lets slightly blended edge pixels count. An
// empty image gives false.
bool hasColour(const QImage& image, const QColor& colour, int tolerance = 40)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < tolerance)
                return true;
        }
    return false;
}

// grab() renders the widget and its children off screen, so the result does not depend on what
// lies over it in the window.
QImage picture(QWidget& widget)
{
    return widget.grab().toImage();
}

} // namespace

TEST(KeyMappingMarkerViewTest, MoveMarkerShowsTheJoystickAndItsFourKeys)
{
    MarkerWindow window;
    KeyMappingMarkerView* plain = window.addMarker(KeyMappingType::move, { 50, 50, 200, 200 });
    // A move marker has no title label at all, even though addMarker passed it the default title,
    // so titleLabel() may be null for callers.
    EXPECT_EQ(plain->titleLabel(), nullptr);
    // ASSERT rather than EXPECT, because the next line follows this pointer.
    ASSERT_NE(plain->imageView(), nullptr);
    EXPECT_FALSE(plain->imageView()->pixmap().isNull());
    const std::map<D, QString> defaults { { D::up, "W" }, { D::left, "A" }, { D::down, "S" }, { D::right, "D" } };
    // Centres within the 200-wide marker, whose middle is (100, 100). Each key sits 64 from it
    // along one axis: up at 100 - 64 = 36, down at 100 + 64 = 164.
    const std::map<D, QPoint> centres { { D::up, { 100, 36 } }, { D::left, { 36, 100 } }, { D::down, { 100, 164 } },
        { D::right, { 164, 100 } } };
    for (const auto& [direction, text] : defaults) {
        EXPECT_EQ(plain->moveKeyLabel(direction)->text(), text);
        // QRect::center() rounds to whole pixels, so a label of even size may be one off; hence
        // the tolerance of 1.
        EXPECT_NEAR(plain->moveKeyLabel(direction)->geometry().center().x(), centres.at(direction).x(), 1);
        EXPECT_NEAR(plain->moveKeyLabel(direction)->geometry().center().y(), centres.at(direction).y(), 1);
    }
    // No capsule: no blue outline anywhere.
    EXPECT_FALSE(hasColour(picture(*plain), KeyMappingStyle::systemBlue, 20));

    // Only the up direction is bound here, so up shows the given arrow while left falls back to
    // its default letter. The marker is declared after the window and so is destroyed before the
    // overlay it was given.
    KeyMappingMarkerView titled(
        QStringLiteral("↑←↓→"), KeyMappingType::move, { { D::up, QStringLiteral("↑") } }, &window.overlay);
    EXPECT_EQ(titled.moveKeyLabel(D::up)->text(), QStringLiteral("↑"));
    EXPECT_EQ(titled.moveKeyLabel(D::left)->text(), QStringLiteral("A"));
}

TEST(KeyMappingMarkerViewTest, TapMarkerCapsuleTitleAndConflict)
{
    MarkerWindow window;
    // Outline blue, then red while a conflict shows; the title in white on the dark fill.
    KeyMappingMarkerView* marker = window.addMarker(KeyMappingType::tap, { 20, 20, 60, 42 });
    const QImage normal = picture(*marker);
    // The strip covers the leftmost 5 columns and rows 18 to 23, around the middle of the 42-high
    // marker. That keeps the check on the outline's straight side and off the title.
    EXPECT_TRUE(hasColour(normal.copy(0, 18, 5, 6), KeyMappingStyle::systemBlue));
    EXPECT_TRUE(hasColour(normal, Qt::white));
    marker->setConflictVisible(true, QStringLiteral("键位冲突"));
    EXPECT_TRUE(hasColour(picture(*marker).copy(0, 18, 5, 6), KeyMappingStyle::systemRed));

    // A long title in a 42-wide marker takes the largest bold size that fits 36 × 36.
    for (const QString& title : { QStringLiteral("J"), QStringLiteral("Shift+W"), QStringLiteral("Ctrl+Shift+F12") }) {
        SCOPED_TRACE(title.toStdString());
        KeyMappingMarkerView* small = window.addMarker(KeyMappingType::tap, { 100, 100, 42, 42 }, title);
        const int size = small->titleLabel()->font().pixelSize();
        // Measures with the same bold font the style hands out, so the limits below are checked
        // against real text widths and not against fixed sizes that would vary with the installed
        // fonts.
        const auto width = [&](int pixelSize) {
            return QFontMetricsF(KeyMappingStyle::boldSystemFont(pixelSize)).horizontalAdvance(title);
        };
        // Below 9 the title is not required to fit, so the width is checked only from 9 upwards.
        if (size >= 9) {
            EXPECT_LE(width(size), 36);
        }
        // Shows that no larger size would have done. For a size of 12 the title must be too wide
        // at 13. For a size of 8 or less it must be too wide at 9, the smallest size the search
        // has to honour. At 15 nothing is checked, since that is the top of the range.
        if (size < 15) {
            EXPECT_GT(width(std::max(size + 1, 9)), 36);
        }
        // However small the font gets, the text stays whole and is not shortened.
        EXPECT_EQ(small->titleLabel()->text(), title);
    }
}

TEST(KeyMappingMarkerViewTest, GesturesBecomeClicksOrDrags)
{
    struct Case {
        const char* label;
        QList<QPoint> moves; // relative to the press point
        int edits, dragEnds;
        bool dragged;
    };
    // The straight distance from the press point decides. The move (3, 4) is 5 long, as 9 + 16 =
    // 25, and is still a click; adding 3 and 4 would give 7 and wrongly make it a drag. The move
    // (6, 0) passes 5, and coming back to (0, 0) does not turn the drag into a click again.
    const Case cases[] = {
        { "a click", {}, 1, 0, false },
        { "a move of exactly 5 is still a click", { { 3, 4 } }, 1, 0, false },
        { "beyond 5 and back is a drag", { { 6, 0 }, { 0, 0 } }, 0, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new window for each case, so that its counters start at zero.
        MarkerWindow window;
        window.addMarker(KeyMappingType::tap, { 100, 100, 60, 42 });
        const QPoint press(120, 120);
        window.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
        for (const QPoint& move : c.moves)
            window.mouse(QEvent::MouseMove, press + move, Qt::LeftButton);
        // The release happens where the pointer last was. last() must not be called on an empty
        // list, so a case without moves releases at the press point.
        window.mouse(QEvent::MouseButtonRelease, press + (c.moves.isEmpty() ? QPoint() : c.moves.last()), Qt::NoButton);
        EXPECT_EQ(window.edits, c.edits);
        EXPECT_EQ(window.dragEnds, c.dragEnds);
        // Only whether move callbacks came is fixed, not how many.
        EXPECT_EQ(window.dragMoves > 0, c.dragged);
        EXPECT_EQ(window.shows, 1); // mouse down shows the close button
        EXPECT_EQ(window.touch->presses, 0);
    }
}

TEST(KeyMappingMarkerViewTest, CloseButtonOverhangsTheMarker)
{
    MarkerWindow window;
    KeyMappingMarkerView* marker = window.addMarker(KeyMappingType::tap, { 100, 100, 60, 42 });
    const QRect closeFrame = KeyMappingMarkerGeometry::closeButtonFrame(QRectF(marker->geometry())).toRect();
    // QRect::right() is the last column inside the rectangle, so this point lies just within the
    // button's top right corner. The assertion after it matters: were the point on the marker too,
    // the clicks below would say nothing about the overhang.
    const QPoint overhang(closeFrame.right() - 1, closeFrame.top() + 1); // outside the marker
    ASSERT_FALSE(marker->geometry().contains(overhang));
    // Hidden: that point is no hit; the overlay takes the click.
    window.click(overhang);
    EXPECT_EQ(window.closes, 0);
    EXPECT_EQ(window.touch->presses, 0);

    marker->setCloseButtonVisible(true);
    // A marker added later over that corner stays under the close button.
    window.addMarker(KeyMappingType::tap, { closeFrame.left(), closeFrame.top() - 20, 60, 42 });
    // The button's position equals a frame computed from the marker's geometry, so both are
    // measured in the overlay's coordinates.
    EXPECT_EQ(marker->closeButton()->geometry(), closeFrame);
    EXPECT_FALSE(marker->hintLabel()->isHidden());
    EXPECT_EQ(marker->hintLabel()->text(), QStringLiteral("点击可编辑"));
    // The same point that hit nothing before now reaches the button. That edits stays 0 shows that
    // neither marker took the click.
    window.click(overhang);
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.edits, 0);

    // The hint hangs under the marker: 18 below its bottom edge.
    EXPECT_EQ(marker->hintLabel()->geometry().bottom() + 1, marker->geometry().bottom() + 1 + 18);
}

TEST(KeyMappingMarkerViewTest, ConflictKeepsItsHintWhateverTheCloseButtonDoes)
{
    MarkerWindow window;
    KeyMappingMarkerView* marker = window.addMarker(KeyMappingType::move, { 100, 100, 200, 200 });
    marker->setConflictVisible(true, QStringLiteral("键位冲突，再按一次清空原键位"));
    // Showing the button would normally bring up the type's hint and hiding it would take the hint
    // away. While a conflict shows, neither may happen.
    marker->setCloseButtonVisible(true);
    marker->setCloseButtonVisible(false);
    EXPECT_TRUE(marker->closeButton()->isHidden());
    EXPECT_FALSE(marker->hintLabel()->isHidden());
    EXPECT_EQ(marker->hintLabel()->text(), QStringLiteral("键位冲突，再按一次清空原键位"));
    EXPECT_TRUE(hasColour(picture(*marker->hintLabel()), KeyMappingStyle::systemYellow));

    // Conflict off while the close button shows: the type's hint in white.
    marker->setCloseButtonVisible(true);
    marker->setConflictVisible(false, {});
    EXPECT_FALSE(marker->hintLabel()->isHidden());
    EXPECT_EQ(marker->hintLabel()->text(), QStringLiteral("点击可编辑，滚轮可缩放"));
    EXPECT_FALSE(hasColour(picture(*marker->hintLabel()), KeyMappingStyle::systemYellow));
    EXPECT_GE(marker->hintLabel()->width(), 110);
    // Conflict off with the close button hidden: the hint goes too.
    marker->setCloseButtonVisible(false);
    // The conflict brings the hint up once more before it is taken away, so the check below sees a
    // label that was hidden again and not one that was left hidden.
    marker->setConflictVisible(true, QStringLiteral("x"));
    marker->setConflictVisible(false, {});
    EXPECT_TRUE(marker->hintLabel()->isHidden());
}

TEST(KeyMappingMarkerViewTest, PointerAndWheel)
{
    MarkerWindow window;
    KeyMappingMarkerView* marker = window.addMarker(KeyMappingType::tap, { 100, 100, 60, 42 });
    marker->setCloseButtonVisible(true);
    // The window position is the marker's origin at 100 plus the local 5.
    QEnterEvent enter(QPointF(5, 5), QPointF(105, 105), marker->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(marker, &enter);
    EXPECT_EQ(window.shows, 1);
    // Passing onto the close button is not leaving; leaving it for elsewhere is.
    QCursor::setPos(marker->closeButton()->mapToGlobal(marker->closeButton()->rect().center()));
    // A leave event carries no position. The same event sent to the same marker counts no hide
    // here and one further down; what differs is where the real cursor stands, so it has to be
    // placed before each leave.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(marker, &leave);
    EXPECT_EQ(window.hides, 0);
    QCursor::setPos(window.top.mapToGlobal(QPoint(5, 395)));
    // Leaving the close button is reported through its marker's callback.
    QCoreApplication::sendEvent(marker->closeButton(), &leave);
    EXPECT_EQ(window.hides, 1);
    // The callback only counts here and hides nothing, so a leave of the marker itself is reported
    // as well and the total becomes 2.
    QCoreApplication::sendEvent(marker, &leave);
    EXPECT_EQ(window.hides, 2);

    // Only the angle delta is filled in, and 120 is one notch of an ordinary wheel in Qt's units.
    QWheelEvent wheel(QPointF(10, 10), marker->mapToGlobal(QPointF(10, 10)), {}, { 0, 120 }, Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(marker, &wheel);
    EXPECT_EQ(window.scrolls, 120);
}

TEST(KeyMappingOverlayViewTest, LetsTheMouseThroughUnlessMarkersMayTakeIt)
{
    MarkerWindow window;
    window.addMarker(KeyMappingType::tap, { 100, 100, 60, 42 });
    const QPoint onMarker(120, 120);
    const QPoint beside(300, 300);

    // With interaction off, both clicks fall through the overlay, the one on the marker included,
    // and the touch view counts two presses.
    window.overlay.setAllowsMarkerInteraction(false);
    window.click(onMarker);
    window.click(beside);
    EXPECT_EQ(window.touch->presses, 2);
    EXPECT_EQ(window.edits, 0);

    window.overlay.setAllowsMarkerInteraction(true);
    window.click(onMarker);
    window.click(beside);
    EXPECT_EQ(window.edits, 1);
    // Still the 2 from before: with interaction on, the overlay keeps even the click beside the
    // marker from the touch view.
    EXPECT_EQ(window.touch->presses, 2);
}

// A joystick never covers a key's title: tap markers lie above move markers whatever their
// order, and the markers are still listed in the order they came.
TEST(KeyMappingOverlayViewTest, TapMarkersLieAboveMoveMarkers)
{
    MarkerWindow window;
    KeyMappingMarkerView* q = window.addMarker(KeyMappingType::tap, { 150, 150, 42, 42 }, QStringLiteral("Q"));
    KeyMappingMarkerView* joystick = window.addMarker(KeyMappingType::move, { 100, 100, 200, 200 });
    // The joystick type is stacked with the tap markers, so this one lies above the second move
    // marker although that one is added after it.
    KeyMappingMarkerView* e = window.addMarker(KeyMappingType::joystick, { 200, 150, 42, 42 }, QStringLiteral("E"));
    KeyMappingMarkerView* second = window.addMarker(KeyMappingType::move, { 120, 120, 200, 200 });
    // childAt() gives the topmost child at a point. Here the tap marker and both move markers
    // overlap, and the tap marker, added first of all, wins.
    EXPECT_EQ(window.overlay.childAt(QPoint(170, 170)), q);
    EXPECT_EQ(window.overlay.childAt(QPoint(220, 170)), e);
    // The point (110, 110) lies only in the first move marker, since the second begins at 120. The
    // point (250, 250) lies in both, and among move markers the later one is on top.
    EXPECT_EQ(window.overlay.childAt(QPoint(110, 110)), joystick);
    EXPECT_EQ(window.overlay.childAt(QPoint(250, 250)), second);
    EXPECT_EQ(window.overlay.markers(), (QList<KeyMappingMarkerView*> { q, joystick, e, second }));
    // Close buttons and hints above all markers.
    q->setCloseButtonVisible(true);
    EXPECT_EQ(window.overlay.childAt(q->closeButton()->geometry().center()), q->closeButton());
}

// At the overlay's edges the close button and the hint move inside: the hint above the marker
// where there is no room below it.
TEST(KeyMappingOverlayViewTest, CloseButtonsAndHintsStayInside)
{
    MarkerWindow window;
    // The marker ends exactly at 358 + 42 = 400, the overlay's right and bottom edge, so neither
    // the overhanging button nor a hint below it has room.
    KeyMappingMarkerView* corner = window.addMarker(KeyMappingType::tap, { 358, 358, 42, 42 });
    corner->setConflictVisible(true, QStringLiteral("键位冲突，再按一次清空原键位"));
    corner->setCloseButtonVisible(true);
    const QRect overlay = window.overlay.rect();
    EXPECT_TRUE(overlay.contains(corner->closeButton()->geometry()));
    const QRect hint = corner->hintLabel()->geometry();
    EXPECT_TRUE(overlay.contains(hint));
    // The hint is 18 high and sits directly on the marker's top edge: 358 - 18 = 340.
    EXPECT_EQ(hint.top(), 358 - 18);
    // The hint is moved inside, not squeezed: it keeps at least the width its text asks for.
    EXPECT_GE(hint.width(), corner->hintLabel()->sizeHint().width());
}

TEST(KeyMappingOverlayViewTest, LiesOnThePictureAndDropsItsMarkers)
{
    MarkerWindow window;
    EXPECT_EQ(window.overlay.geometry(), window.top.rect());
    // Laid on the picture again above a view the stream added later.
    auto* later = new QWidget(&window.top);
    // A child added to a window that is already visible stays hidden until it is shown.
    later->show();
    window.overlay.layOver(QRect(50, 0, 225, 400));
    EXPECT_EQ(window.overlay.geometry(), QRect(50, 0, 225, 400));
    // Qt stacks siblings in the order of the parent's child list, so the last child is the
    // topmost.
    EXPECT_EQ(window.top.children().last(), &window.overlay);

    KeyMappingMarkerView* first = window.addMarker(KeyMappingType::tap, { 10, 10, 42, 42 });
    window.addMarker(KeyMappingType::move, { 50, 50, 200, 200 });
    first->setCloseButtonVisible(true);
    // The marker carries its identifier as its object name, and the overlay finds it by the parsed
    // value, so letter case does not matter.
    EXPECT_EQ(window.overlay.marker(QUuid::fromString(first->objectName())), first);
    ASSERT_EQ(window.overlay.markers().size(), 2);
    // A QPointer becomes null when its object is destroyed, which makes the last check possible; a
    // plain pointer would dangle.
    QPointer<QWidget> closeButton = first->closeButton();
    window.overlay.removeAllMarkers();
    EXPECT_TRUE(window.overlay.markers().isEmpty());
    // The button vanishes from view at once although the object still exists at this point.
    EXPECT_TRUE(closeButton->isHidden());
    // Objects given to deleteLater() go only when their deferred delete event is handled. No event
    // loop runs in this test, so these events are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closeButton.isNull());
}

// When the first argument is true it decides alone; the second matters only when the first is
// false.
TEST(KeyMappingOverlayViewTest, Modes)
{
    // The markers being edited show whatever the choice for playing.
    EXPECT_EQ(KeyMappingOverlayView::mode(true, false), KeyMappingOverlayMode::editing);
    EXPECT_EQ(KeyMappingOverlayView::mode(true, true), KeyMappingOverlayMode::editing);
    EXPECT_EQ(KeyMappingOverlayView::mode(false, true), KeyMappingOverlayMode::showingApplied);
    EXPECT_EQ(KeyMappingOverlayView::mode(false, false), KeyMappingOverlayMode::hidden);
}
