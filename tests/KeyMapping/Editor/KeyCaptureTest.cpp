/*
 * Plays key events into a key mapping model and checks how a capture turns them into the one or
 * two keys of a slot. A capture begins on a slot, takes a first key, and commits when a second key
 * arrives or 1.5 seconds pass. If another slot holds one of the keys, the commit leaves a pending
 * conflict instead, which pressing again resolves in favour of the new slot. Time comes from a
 * fake clock that tests advance by hand, so a delayed commit runs at a known step.
 */
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using namespace qel;
using namespace qel::test;

namespace {

constexpr quint32 shiftFlag = KeyMappingModifierFlag::shift;
constexpr quint32 controlFlag = KeyMappingModifierFlag::control;
const std::string captureStarted = "请按下键盘按键，最多支持 2 个组合键";

class KeyCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts the model's change notifications. Assigning keyMappings directly and beginning a
        // capture add nothing to it, so tests can state exact totals.
        model.onChange = [this] { ++changes; };
    }

    // Key-downs reach the capture through key resolution, flag changes directly (the window's routing).
    void press(quint16 keyCode, const QString& characters, quint32 flags = 0)
    {
        // Requires the event to be consumed by the capture, so a press that the model handles in
        // another way fails right here.
        EXPECT_EQ(
            model.handleKeyDown(keyDown(keyCode, characters, flags)).kind, KeyMappingKeyDownResult::Kind::captured);
    }
    // The flags are the full modifier state after the event, not just the key that moved: Shift
    // added to a held Control carries both flags, and releasing the last modifier carries 0.
    void modifier(quint16 keyCode, quint32 flags)
    {
        EXPECT_TRUE(model.captureModifierKey(flagsChanged(keyCode, flags)));
    }
    // Passing no direction selects the tap key of the item; a direction would select one of a move
    // item's bindings.
    void captureTapKeyOf(int index) { model.beginKeyCapture(model.keyMappings.at(index).id(), std::nullopt); }
    std::string status() const { return model.keyMappingStatusText.toStdString(); }
    static std::string oneKeyStatus(const std::string& names)
    {
        return "已捕获 " + names + "，1.5 秒内继续按第二个键可设置组合键";
    }

    // Has to be declared before the model, which takes its scheduler from the clock while being
    // constructed. It is also destroyed after the model for the same reason.
    FakeMainQueueClock clock;
    KeyMappingViewModel model { { clock.scheduler(), {} } };
    int changes = 0;
};

TEST_F(KeyCaptureTest, OneKeyIsSetWhenNoSecondFollowsWithinTheDelay)
{
    model.keyMappings = { KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }) };
    // The applied list already holds 87 and yet no conflict is reported below, as conflicts are
    // looked for in the working copy.
    model.appliedKeyMappings = { tapItem(87) };
    captureTapKeyOf(0);
    EXPECT_EQ(status(), captureStarted);

    press(MacKey::w, QStringLiteral("w"));
    // The release belongs to the capture as well. It neither commits the key nor counts as a
    // change.
    EXPECT_EQ(model.handleKeyUp(keyUp(MacKey::w, QStringLiteral("w"))).kind, KeyMappingKeyUpResult::Kind::captured);
    EXPECT_EQ(status(), oneKeyStatus("W"));
    EXPECT_EQ(changes, 1);
    // Just short of the 1.5 second delay, so the item must still be without a key; the remaining
    // 0.01 completes it.
    clock.advance(1.49);
    EXPECT_EQ(model.keyMappings.at(0).keyCode, std::nullopt);

    clock.advance(0.01);
    const KeyMappingItem& item = model.keyMappings.at(0);
    EXPECT_EQ(item.keyCode, MacKey::w);
    EXPECT_EQ(item.windowsKey, 87);
    EXPECT_EQ(item.keyDisplayName.toStdString(), "W");
    EXPECT_EQ(status(), "已设置按键：W");
    EXPECT_FALSE(model.pendingKeyCapture());
    // One change for the captured key and one for the commit.
    EXPECT_EQ(changes, 2);
    // Capture edits the working copy only.
    EXPECT_EQ(model.appliedKeyMappings.at(0).windowsKey, 87);
    // With the capture over, a modifier is no longer consumed and is left to normal handling.
    EXPECT_FALSE(model.captureModifierKey(flagsChanged(MacKey::shift, shiftFlag)));
}

// One step of a timed sequence. The kind decides which fields count: a wait uses the seconds, a
// press or modifier uses the key code and flags, and the characters matter to a press alone.
struct TimedStep {
    enum class Kind { press, modifier, wait };
    Kind kind;
    quint16 keyCode = 0;
    const char* characters = "";
    quint32 flags = 0;
    double seconds = 0;
    bool setAfter = false; // the slot's keys are set once this step is done
};

TimedStep pressStep(quint16 keyCode, const char* characters, quint32 flags, bool setAfter)
{
    return { TimedStep::Kind::press, keyCode, characters, flags, 0, setAfter };
}

TimedStep modifierStep(quint16 keyCode, quint32 flags, bool setAfter)
{
    return { TimedStep::Kind::modifier, keyCode, "", flags, 0, setAfter };
}

TimedStep waitStep(double seconds, bool setAfter)
{
    return { TimedStep::Kind::wait, 0, "", 0, seconds, setAfter };
}

// A sequence with the keys it should leave on the item. The second key is empty when a single key
// was committed.
struct TimedCase {
    const char* name;
    std::vector<TimedStep> steps;
    // What the tap item holds in the end.
    quint16 keyCode;
    int windowsKey;
    std::optional<int> secondWindowsKey;
    const char* title;
};

// GoogleTest finds this overload by the argument's type, so it must stay in the namespace of
// TimedCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const TimedCase& timed, std::ostream* out)
{
    *out << timed.name;
}

class KeyCaptureTimingTest : public KeyCaptureTest, public ::testing::WithParamInterface<TimedCase> { };

TEST_P(KeyCaptureTimingTest, SetsTheKeysAtTheRightMoment)
{
    model.keyMappings = { KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }) };
    captureTapKeyOf(0);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const TimedStep& step = GetParam().steps[i];
        switch (step.kind) {
        case TimedStep::Kind::press:
            press(step.keyCode, QString::fromUtf8(step.characters), step.flags);
            break;
        case TimedStep::Kind::modifier:
            modifier(step.keyCode, step.flags);
            break;
        case TimedStep::Kind::wait:
            clock.advance(step.seconds);
            break;
        }
        // Checked after each step, so a commit that comes too early fails just as one that comes
        // too late.
        EXPECT_EQ(!model.pendingKeyCapture(), step.setAfter) << "step " << i;
    }
    const KeyMappingItem& item = model.keyMappings.at(0);
    EXPECT_EQ(item.keyCode, GetParam().keyCode);
    EXPECT_EQ(item.windowsKey, GetParam().windowsKey);
    EXPECT_EQ(item.secondWindowsKey, GetParam().secondWindowsKey);
    EXPECT_EQ(item.tapKeyTitle().toStdString(), GetParam().title);
    EXPECT_EQ(status(), std::string("已设置按键：") + GetParam().title);
    // No timer may remain after the commit, or it could fire into a later capture.
    EXPECT_EQ(clock.armed(), 0);
}

// In "SameKeyTwice" the repeat at 1.0 restarts the delay, so the commit comes at 2.5, not 1.5.
// Adding Shift to a held Control does the same, because an event with both flags counts as Control
// again. Releasing a modifier does not restart it: Shift commits at 1.0 + 0.5. In the A and B case
// the held Control is entered ahead of B and fills the second place, so B is dropped. The names
// become test names and may hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Captures, KeyCaptureTimingTest,
    ::testing::Values(TimedCase { "ShiftThenWCommitsAtTheSecondKey",
                          { modifierStep(MacKey::shift, shiftFlag, false), waitStep(1.0, false),
                              pressStep(MacKey::w, "W", shiftFlag, true) },
                          MacKey::shift, 16, 87, "Shift+W" },
        TimedCase { "WWithShiftHeldFromBeforeCommitsAtOnce", { pressStep(MacKey::w, "W", shiftFlag, true) },
            MacKey::shift, 16, 87, "Shift+W" },
        TimedCase { "SameKeyTwiceWaitsFromTheSecondPress",
            { pressStep(MacKey::w, "w", 0, false), waitStep(1.0, false), pressStep(MacKey::w, "w", 0, false),
                waitStep(1.0, false), waitStep(0.5, true) },
            MacKey::w, 87, std::nullopt, "W" },
        TimedCase { "ControlHeldForASecondKeyGoesBeforeItAndTheFirstTwoCount",
            { pressStep(MacKey::a, "a", 0, false), pressStep(MacKey::b, "b", controlFlag, true) }, MacKey::a, 65, 17,
            "A+Ctrl" },
        TimedCase { "ShiftAddedToHeldControlStillYieldsControl",
            { modifierStep(MacKey::control, controlFlag, false), waitStep(1.0, false),
                modifierStep(MacKey::shift, controlFlag | shiftFlag, false), waitStep(1.0, false),
                waitStep(0.5, true) },
            MacKey::control, 17, std::nullopt, "Ctrl" },
        TimedCase { "ShiftThenControlIsACombination",
            { modifierStep(MacKey::shift, shiftFlag, false),
                modifierStep(MacKey::control, shiftFlag | controlFlag, true) },
            MacKey::shift, 16, 17, "Shift+Ctrl" },
        TimedCase { "ReleasingTheLastModifierIsSwallowed",
            { modifierStep(MacKey::shift, shiftFlag, false), waitStep(1.0, false),
                modifierStep(MacKey::shift, 0, false), waitStep(0.5, true) },
            MacKey::shift, 16, std::nullopt, "Shift" }),
    [](const ::testing::TestParamInfo<TimedCase>& info) { return std::string(info.param.name); });

TEST_F(KeyCaptureTest, KeyOfAnotherSlotConflictsUntilPressedAgain)
{
    model.keyMappings = { moveItem(), KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }) };
    const QUuid move = model.keyMappings.at(0).id();
    const QUuid tap = model.keyMappings.at(1).id();
    captureTapKeyOf(1);
    press(MacKey::w, QStringLiteral("w"));
    // A single key is compared with the other slots when the delay ends, so the conflict appears
    // now and not at the press.
    clock.advance(1.5);

    ASSERT_TRUE(model.pendingKeyConflict());
    // Refers into the model's own state, so it is read before the next key press, which may change
    // what is pending.
    const PendingKeyConflict& conflict = *model.pendingKeyConflict();
    EXPECT_EQ(conflict.target, KeyMappingSlot::tap(tap));
    EXPECT_EQ(conflict.keys, (QList<CapturedKey> { { MacKey::w, 87, QStringLiteral("W") } }));
    EXPECT_EQ(conflict.conflictingSlots,
        QList<KeyMappingSlot> { KeyMappingSlot::directionBinding(move, KeyMappingDirection::up) });
    EXPECT_EQ(status(), "键位冲突，再按一次清空原键位");
    EXPECT_TRUE(model.keyMappings.at(0).directionBindings.contains(KeyMappingDirection::up));
    EXPECT_EQ(model.keyMappings.at(1).keyCode, std::nullopt);
    // The capture stays open with its one key and no timer running. It can wait for the confirming
    // press for as long as the user likes.
    ASSERT_TRUE(model.pendingKeyCapture());
    EXPECT_EQ(model.pendingKeyCapture()->capturedKeys.size(), 1);
    EXPECT_EQ(clock.armed(), 0);
    EXPECT_EQ(changes, 2);

    press(MacKey::w, QStringLiteral("w"));
    EXPECT_EQ(status(), oneKeyStatus("W"));
    // The repeated press does not replace the binding yet. It starts a new delay, and the conflict
    // stays pending until that ends.
    EXPECT_TRUE(model.pendingKeyConflict());
    clock.advance(1.5);
    // The commit after a confirmed conflict removes the key from the move item and sets it on the
    // tap item in one go.
    EXPECT_FALSE(model.keyMappings.at(0).directionBindings.contains(KeyMappingDirection::up));
    EXPECT_EQ(model.keyMappings.at(0).displayTitle().toStdString(), "WASD"); // the title falls back to W
    EXPECT_EQ(model.keyMappings.at(1).windowsKey, 87);
    EXPECT_EQ(status(), "已替换冲突键位");
    EXPECT_FALSE(model.pendingKeyCapture());
    EXPECT_FALSE(model.pendingKeyConflict());
}

TEST_F(KeyCaptureTest, TwoKeyConflictIsConfirmedByTheSecondKeyAgain)
{
    model.keyMappings = { tapItem(87), KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }) };
    const QUuid other = model.keyMappings.at(0).id();
    captureTapKeyOf(1);
    modifier(MacKey::shift, shiftFlag);
    // The second key completes the pair, so the conflict arises at once, without moving the clock.
    press(MacKey::w, QStringLiteral("W"), shiftFlag);
    ASSERT_TRUE(model.pendingKeyConflict());
    EXPECT_EQ(model.pendingKeyConflict()->conflictingSlots, QList<KeyMappingSlot> { KeyMappingSlot::tap(other) });
    // The capture falls back to its first key. Pressing W again then forms the same pair, which is
    // what confirms the replacement.
    EXPECT_EQ(model.pendingKeyCapture()->capturedKeys,
        (QList<CapturedKey> { { MacKey::shift, 16, QStringLiteral("Shift") } }));

    press(MacKey::w, QStringLiteral("W"), shiftFlag);
    EXPECT_EQ(status(), "已替换冲突键位");
    EXPECT_EQ(model.keyMappings.at(0).tapKeyTitle().toStdString(), "未设置");
    // The other item stays in the list but loses its key, and so no longer takes part in conflict
    // checks.
    EXPECT_EQ(model.keyMappings.at(0).keyIdentities(), QSet<QString>());
    EXPECT_EQ(model.keyMappings.at(1).tapKeyTitle().toStdString(), "Shift+W");
}

TEST_F(KeyCaptureTest, ConflictsGoByAnyKeyOfAnotherSlot)
{
    // These are the keys of the other slot, set against a capture of Shift+W. One shared key is
    // enough for a conflict, in either position: Shift+E clashes through Shift although the pairs
    // differ.
    const struct {
        const char* name;
        std::function<KeyMappingItem()> other;
        bool conflicts;
    } table[] = {
        { "Shift alone", [] { return tapItem(16); }, true },
        { "W alone", [] { return tapItem(87); }, true },
        { "Shift+E", [] { return tapItem(16, 69); }, true },
        { "E+Shift", [] { return tapItem(69, 16); }, true },
        { "E", [] { return tapItem(69); }, false },
        { "unset",
            [] {
                return KeyMappingItem(KeyMappingType::tap, { 0.2, 0.2 });
            },
            false },
    };
    for (const auto& row : table) {
        // The rows share one model, so the row "E" passes only if the conflict left pending by the
        // row before it is gone by then.
        model.keyMappings = { row.other(), KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }) };
        captureTapKeyOf(1);
        // Shift is already held in this press, which yields both keys at once, so no delay has to
        // pass.
        press(MacKey::w, QStringLiteral("W"), shiftFlag);
        EXPECT_EQ(model.pendingKeyConflict().has_value(), row.conflicts) << row.name;
        // The target receives its keys exactly when there is no conflict; otherwise it stays
        // unset.
        EXPECT_EQ(model.keyMappings.at(1).windowsKey.has_value(), !row.conflicts) << row.name;
    }
}

TEST_F(KeyCaptureTest, TheSlotsOwnKeysAreNoConflict)
{
    // The item already holds the key about to be captured, so the conflict check has to leave out
    // the slot being edited.
    model.keyMappings = { tapItem(87) };
    captureTapKeyOf(0);
    press(MacKey::w, QStringLiteral("w"));
    clock.advance(1.5);
    EXPECT_FALSE(model.pendingKeyConflict());
    EXPECT_EQ(status(), "已设置按键：W");

    // A direction's own binding likewise; the combination goes into the binding whole.
    model.keyMappings = { moveItem() };
    model.beginKeyCapture(model.keyMappings.at(0).id(), KeyMappingDirection::up);
    modifier(MacKey::shift, shiftFlag);
    press(MacKey::w, QStringLiteral("W"), shiftFlag);
    EXPECT_FALSE(model.pendingKeyConflict());
    // Both keys go into one binding, first and second in the order they were captured, together
    // with a joined display name.
    EXPECT_EQ(model.keyMappings.at(0).directionBindings.at(KeyMappingDirection::up),
        (KeyMappingKeyBinding { MacKey::shift, 16, MacKey::w, 87, QStringLiteral("Shift+W") }));
    // The up binding's name takes the place of W in the title, giving Shift+W followed by ASD.
    EXPECT_EQ(model.keyMappings.at(0).displayTitle().toStdString(), "Shift+WASD");
}

// However a capture ends, a commit scheduled before it does nothing.
TEST_F(KeyCaptureTest, EndedCaptureIgnoresItsScheduledCommit)
{
    // Each action ends the capture in its own way, after a first key has already scheduled a
    // commit. The last one needs the second item in the list as its new target.
    const struct {
        const char* name;
        std::function<void(KeyMappingViewModel&)> end;
    } enders[] = {
        { "removing the item", [](KeyMappingViewModel& m) { m.removeMapping(m.keyMappings.at(0).id()); } },
        { "closing the panel", [](KeyMappingViewModel& m) { m.resetInputState(); } },
        { "the window resigning", [](KeyMappingViewModel& m) { m.windowDidResignInput(); } },
        { "adding an item", [](KeyMappingViewModel& m) { m.addMapping(KeyMappingType::tap); } },
        { "a new capture", [](KeyMappingViewModel& m) { m.beginKeyCapture(m.keyMappings.at(1).id(), std::nullopt); } },
    };
    for (const auto& row : enders) {
        model.keyMappings
            = { KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }), KeyMappingItem(KeyMappingType::tap, { 0.6, 0.5 }) };
        captureTapKeyOf(0);
        press(MacKey::w, QStringLiteral("w"));
        // Taken after the key press, whose own notification must not count. Neither the ending
        // action nor the old commit may add to it.
        const int changesBefore = changes;
        row.end(model);
        // Runs the full delay, so a commit that was still live would fire here.
        clock.advance(1.5);
        EXPECT_EQ(changes, changesBefore) << row.name;
        // Covers the item of the new capture too: a key caught for the first slot must not land in
        // the second.
        for (const KeyMappingItem& item : model.keyMappings)
            EXPECT_EQ(item.windowsKey, std::nullopt) << row.name;
    }
    // Removing another item leaves the capture alone.
    model.keyMappings.append(KeyMappingItem(KeyMappingType::tap, { 0.7, 0.5 }));
    captureTapKeyOf(0);
    model.removeMapping(model.keyMappings.last().id());
    EXPECT_TRUE(model.pendingKeyCapture());
}

TEST(KeyCaptureLifetimeTest, CommitAfterTheModelIsGoneDoesNothing)
{
    FakeMainQueueClock clock;
    int changes = 0;
    // Held by pointer so that the model can be destroyed while the clock, with the commit
    // scheduled on it, lives on.
    auto model = std::make_unique<KeyMappingViewModel>(KeyMappingViewModel::Dependencies { clock.scheduler(), {} });
    model->onChange = [&changes] { ++changes; };
    model->keyMappings = { KeyMappingItem(KeyMappingType::tap, { 0.5, 0.5 }) };
    model->beginKeyCapture(model->keyMappings.at(0).id(), std::nullopt);
    model->handleKeyDown(keyDown(MacKey::w, QStringLiteral("w")));
    // Proves that the key was taken, so a commit is waiting when the model goes away.
    ASSERT_EQ(changes, 1);
    model.reset();
    // The scheduled call runs out after the model is destroyed, so it must notice that and not
    // touch the model. The counter lives outside the model and can still be read.
    clock.advance(1.5);
    EXPECT_EQ(changes, 1);
}

} // namespace
