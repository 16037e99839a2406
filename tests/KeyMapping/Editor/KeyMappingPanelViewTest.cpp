/*
 * Checks the layout and the state of the editor's side panel and of the popover that edits a move
 * item's four directions. Both widgets are really shown and waited for, because positions are read
 * from the finished layout. The panel is then fed preset menus and asked which plan is selected,
 * while the popover is built from one bound and one unbound item to compare titles, button texts
 * and the signal a click sends.
 */
#include "qel/KeyMapping/Editor/KeyMappingPanelView.h"
#include "qel/KeyMapping/Editor/KeyMappingEditPopover.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace qel;
using namespace qel::test;

namespace {

using D = KeyMappingDirection;

// A control may sit inside nested containers, so its own geometry is relative to its direct parent
// and rows could not be compared. The panel must be an ancestor of the control, as mapTo()
// requires.
QRect inPanel(const QWidget* control, const QWidget& panel)
{
    return QRect(control->mapTo(&panel, QPoint(0, 0)), control->size());
}

} // namespace

// The rows top to bottom in the 248-wide column 16 in from each side; nothing takes the
// keyboard, so a key capture started here keeps the keys.
TEST(KeyMappingPanelViewTest, RowsInOrderInTheContentColumn)
{
    QWidget container;
    container.resize(280, 700);
    KeyMappingPanelView panel(false, &container);
    panel.resize(280, 700);
    container.show();
    // The layout places the rows when the widgets are shown; frames read earlier could still be
    // the unplaced defaults.
    ASSERT_TRUE(waitUntil([&] { return panel.saveButton()->isVisible(); }));

    // One control stands for each row, since controls sharing a row would fail the strictly
    // growing tops below.
    const QList<QWidget*> rows { panel.closeButton(), panel.presetPopup(), panel.newPlanButton(), panel.addTapButton(),
        panel.emptyLabel(), panel.displayCheckbox(), panel.saveButton() };
    int previousTop = -1;
    for (const QWidget* row : rows) {
        SCOPED_TRACE(row->metaObject()->className());
        const QRect frame = inPanel(row, panel);
        EXPECT_GT(frame.top(), previousTop);
        EXPECT_GE(frame.left(), 16);
        EXPECT_LE(frame.right(), 280 - 16);
        previousTop = frame.top();
    }
    EXPECT_EQ(inPanel(panel.closeButton()->parentWidget(), panel).top(), 14);
    EXPECT_EQ(panel.newPlanButton()->size(), QSize(248, 32));
    EXPECT_EQ(panel.renamePlanButton()->size(), QSize(28, 28));
    // right() is the last pixel inside: a column of 248 starting at 16 ends at 16 + 248 - 1 = 263,
    // which is 280 - 16 - 1.
    EXPECT_EQ(inPanel(panel.deletePlanButton(), panel).right(), 280 - 16 - 1);
    EXPECT_EQ(panel.addTapButton()->size(), QSize(50, 56));
    // The gap between two neighbours is left minus right minus 1, because right() still belongs to
    // the first button.
    EXPECT_EQ(inPanel(panel.addMoveButton(), panel).left() - inPanel(panel.addTapButton(), panel).right() - 1, 12);
    EXPECT_EQ(panel.saveButton()->width(), panel.restoreButton()->width());
    EXPECT_EQ(inPanel(panel.saveButton(), panel).right(), 280 - 16 - 1);
    EXPECT_FALSE(panel.displayCheckbox()->isChecked());
    EXPECT_FALSE(panel.renamePlanButton()->isEnabled());
    EXPECT_FALSE(panel.deletePlanButton()->isEnabled());
    EXPECT_EQ(panel.renamePlanButton()->toolTip(), QStringLiteral("重命名方案"));
    EXPECT_EQ(panel.deletePlanButton()->toolTip(), QStringLiteral("删除方案"));
    // ClickFocus is a bit that strong and wheel focus contain too, so masking catches these
    // policies as well. A control reachable only by Tab would pass.
    for (const QWidget* control : panel.findChildren<QWidget*>())
        EXPECT_EQ(control->focusPolicy() & Qt::ClickFocus, 0) << control->metaObject()->className();

    // The pop-up keeps the identifier of each plan item.
    panel.setPresetMenu({ { { QStringLiteral("race"), QStringLiteral("packageConfigs|race.kmp") },
                              { QStringLiteral("night（自定义）"), QStringLiteral("custom|a_night.kmp") } },
        true, 1 });
    EXPECT_EQ(panel.selectedPresetIdentifier(), QStringLiteral("custom|a_night.kmp"));
    // The only entry is a placeholder without an identifier, so nothing counts as selected
    // although index 0 is current.
    panel.setPresetMenu({ { { QStringLiteral("预设方案"), std::nullopt } }, false, 0 });
    EXPECT_EQ(panel.selectedPresetIdentifier(), std::nullopt);
    EXPECT_FALSE(panel.presetPopup()->isEnabled());
}

TEST(KeyMappingEditPopoverTest, DirectionButtonsAroundTheCentre)
{
    QWidget parent;
    KeyMappingItem bound(KeyMappingType::move, { 0.5, 0.5 });
    // The item's own description becomes the popover's title; the unbound item below has none and
    // gets the default title.
    bound.actionDescription = QStringLiteral("移动角色");
    KeyMappingItem unbound(KeyMappingType::move, { 0.5, 0.5 });
    // A new move item comes with W, A, S and D bound. Clearing them makes the buttons fall back to
    // the names of the directions.
    unbound.directionBindings.clear();

    struct Case {
        const KeyMappingItem* mapping;
        QString title;
        std::map<D, QString> buttons;
    };
    const Case cases[] = {
        { &bound, QStringLiteral("移动角色"),
            { { D::up, "W" }, { D::left, "A" }, { D::down, "S" }, { D::right, "D" } } },
        { &unbound, QStringLiteral("移动按键"),
            { { D::up, "上" }, { D::left, "左" }, { D::down, "下" }, { D::right, "右" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        KeyMappingEditPopover popover(*c.mapping, &parent);
        // The popover lives on the stack, so closing it must not delete it; otherwise it would be
        // destroyed twice.
        popover.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(popover.titleLabel()->text(), c.title);
        EXPECT_EQ(popover.width(), 170);
        EXPECT_GE(popover.height(), 178);
        popover.show();
        // Button positions are compared below, and they are valid only once the popover has been
        // laid out.
        ASSERT_TRUE(waitUntil([&] { return popover.directionButton(D::up)->isVisible(); }));
        const QRect up = popover.directionButton(D::up)->geometry();
        const QRect left = popover.directionButton(D::left)->geometry();
        const QRect down = popover.directionButton(D::down)->geometry();
        const QRect right = popover.directionButton(D::right)->geometry();
        // Together these checks describe a cross: up above the middle row, left and right beside
        // each other in it, down below it.
        EXPECT_LT(up.bottom(), left.top());
        EXPECT_LT(left.right(), right.left());
        EXPECT_GT(down.top(), right.bottom());
        EXPECT_NEAR(up.center().x(), down.center().x(), 1);
        for (const auto& [direction, text] : c.buttons) {
            QPushButton* button = popover.directionButton(direction);
            EXPECT_EQ(button->text(), text);
            // The object name joins the item's identifier and the direction, so a button alone
            // tells which binding a capture is for.
            EXPECT_EQ(button->objectName(), c.mapping->idText() + QLatin1Char('|') + rawValue(direction));
            EXPECT_EQ(button->toolTip(), directionCharacter(direction) + QStringLiteral("方向"));
            EXPECT_EQ(button->height(), 42);
        }
        QPushButton* clicked = nullptr;
        // The lambda runs during click(), as sender and connection share one thread, so the result
        // can be checked straight after without waiting.
        QObject::connect(
            &popover, &KeyMappingEditPopover::captureKeyClicked, [&](QPushButton* button) { clicked = button; });
        popover.directionButton(D::left)->click();
        EXPECT_EQ(clicked, popover.directionButton(D::left));
        popover.close();
    }
}
