/*
 * Feeds key events to the view model and checks which mapping each one presses, taps or releases.
 * Most cases are tables of steps: send() passes one event to the matching handler and turns the
 * answer into a short text, which is compared with the expected one. The model keeps its held keys
 * between steps, so the steps of a case depend on each other and on their order. The tests after
 * the table look at what the texts cannot show, such as mappings changed between events, the sets
 * of held keys and the naming of keys.
 */
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "tests/KeyMapping/KeyMappingTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace qel;
using namespace qel::test;

namespace {

using Flag = quint32;
constexpr Flag shiftFlag = KeyMappingModifierFlag::shift;
constexpr Flag controlFlag = KeyMappingModifierFlag::control;

// The applied mappings' index of a match, and its direction.
QString describeMatch(const KeyMappingViewModel& model, const std::optional<KeyMappingMatch>& match)
{
    // A space leads every part, so that callers can simply join the pieces.
    if (!match)
        return QStringLiteral(" <no match>");
    QString text = QStringLiteral(" <unknown item>");
    for (qsizetype i = 0; i < model.appliedKeyMappings.size(); ++i) {
        // Compared by identifier, because the match carries a mapping of its own. If that mapping
        // is no longer applied, the text stays at the unknown item.
        if (model.appliedKeyMappings.at(i).id() == match->mapping.id())
            text = QStringLiteral(" %1").arg(i);
    }
    // Only a match on one of a move item's bindings has a direction, so a tap item shows its index
    // alone.
    if (match->direction)
        text += QLatin1Char(' ') + rawValue(*match->direction);
    return text;
}

// The combinations a release ends besides its own match: " and 0"...
QString describeAlsoReleased(const KeyMappingViewModel& model, const QList<KeyMappingMatch>& matches)
{
    // Keeps the order of the model's list, so a case also fixes the order in which further
    // combinations are ended.
    QString text;
    for (const KeyMappingMatch& match : matches)
        text += QStringLiteral(" and") + describeMatch(model, match);
    return text;
}

QString describeWindowsKey(std::optional<int> windowsKey)
{
    return windowsKey ? QStringLiteral(" w%1").arg(*windowsKey) : QString();
}

// What the model answers to an event, as a short text: "matched 1 w87", "none", "tapped 0 w16"...
QString send(KeyMappingViewModel& model, const KeyMappingKeyEvent& event)
{
    // Neither this switch nor the inner ones has a default, so a compiler that warns about missing
    // enumerators points here when a kind is added. A value outside the known kinds ends at the
    // question mark below, which no case expects.
    switch (event.kind) {
    case KeyMappingKeyEvent::Kind::keyDown: {
        const KeyMappingKeyDownResult result = model.handleKeyDown(event);
        switch (result.kind) {
        case KeyMappingKeyDownResult::Kind::none:
            // An unmatched key-down still reports the event's Windows key: pressing E with no
            // mapping of its own reads "none w69".
            return QStringLiteral("none") + describeWindowsKey(result.eventWindowsKey);
        case KeyMappingKeyDownResult::Kind::matched:
            return QStringLiteral("matched") + describeMatch(model, result.match)
                + describeWindowsKey(result.eventWindowsKey);
        case KeyMappingKeyDownResult::Kind::captured:
            return QStringLiteral("captured");
        }
        break;
    }
    case KeyMappingKeyEvent::Kind::keyUp: {
        const KeyMappingKeyUpResult result = model.handleKeyUp(event);
        switch (result.kind) {
        case KeyMappingKeyUpResult::Kind::none:
            return QStringLiteral("none");
        case KeyMappingKeyUpResult::Kind::matched:
            return QStringLiteral("matched") + describeMatch(model, result.match)
                + describeAlsoReleased(model, result.alsoReleased);
        case KeyMappingKeyUpResult::Kind::captured:
            return QStringLiteral("captured");
        }
        break;
    }
    case KeyMappingKeyEvent::Kind::flagsChanged: {
        const KeyMappingModifierChangeResult result = model.handleModifierChange(event);
        // Built before the switch because three of the four answers use it. For none it is
        // dropped, so a modifier that is held back reads just "none" even if the result carries a
        // key.
        const QString tail = describeMatch(model, result.match) + describeWindowsKey(result.eventWindowsKey);
        switch (result.kind) {
        case KeyMappingModifierChangeResult::Kind::pressed:
            return QStringLiteral("pressed") + tail;
        case KeyMappingModifierChangeResult::Kind::tapped:
            return QStringLiteral("tapped") + tail;
        case KeyMappingModifierChangeResult::Kind::released:
            return QStringLiteral("released") + tail + describeAlsoReleased(model, result.alsoReleased);
        case KeyMappingModifierChangeResult::Kind::none:
            return QStringLiteral("none");
        }
        break;
    }
    }
    return QStringLiteral("?");
}

// One event with the answer it must get.
struct Step {
    std::optional<KeyMappingKeyEvent> event; // none: the window stops taking input
    const char* expected;
};

Step resign()
{
    // The expected text is not looked at for such a step; the test checks the model's held keys
    // instead.
    return { std::nullopt, "" };
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only.
struct SequenceCase {
    const char* name;
    // A function rather than a list, so that the items are made anew when the case runs and no
    // case can change those of another.
    std::function<QList<KeyMappingItem>()> items;
    std::vector<Step> steps;
};

QList<KeyMappingItem> moveOnWBeforeTapOnW()
{
    // The move item comes first, and its up direction is on W as well, so the order in the list
    // has to decide between the two.
    KeyMappingItem move = moveItem();
    return { move, tapItem(87) };
}

QList<KeyMappingItem> keypadPlusItem()
{
    KeyMappingItem item(KeyMappingType::tap, { 0.5, 0.5 });
    // Has a key code but no Windows key, which forces the match to go by key code.
    item.keyCode = MacKey::keypadPlus;
    item.keyDisplayName = QStringLiteral("+");
    return { item };
}

const std::vector<SequenceCase>& sequenceCases()
{
    static const std::vector<SequenceCase> cases = {
        { "ShiftIsHeldBackForItsCombination",
            [] {
                // Shift alone has no item here, but it begins item 1, so its press answers none. W
                // then completes the combination and wins over item 0, which is earlier in the
                // list but needs only W. W's release ends item 1, which leaves nothing for Shift's
                // release.
                return QList { tapItem(87), tapItem(16, 87) };
            },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "none" },
                { keyDown(MacKey::w, "w", shiftFlag), "matched 1 w87" },
                { keyUp(MacKey::w, "w", shiftFlag), "matched 1" },
                { flagsChanged(MacKey::shift, 0), "none" },
            } },
        { "HeldBackShiftReleasedAloneTapsItsItem",
            [] {
                // Item 0 is Shift alone, yet its press must wait, as W could still follow for item
                // 1. Released with nothing in between, Shift is answered as a tap: press and
                // release of item 0 in one answer.
                return QList { tapItem(16), tapItem(16, 87) };
            },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "none" },
                { flagsChanged(MacKey::shift, 0), "tapped 0 w16" },
            } },
        { "ShiftWithoutCombinationPressesAndReleases", [] { return QList { tapItem(16) }; },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "pressed 0 w16" },
                { flagsChanged(MacKey::shift, 0), "released 0" },
                { flagsChanged(MacKey::rightShift, shiftFlag), "pressed 0 w16" },
                { flagsChanged(MacKey::rightShift, 0), "released 0" },
                { flagsChanged(MacKey::capsLock, 0), "none" },
            } },
        { "FirstOfTwoItemsOnOneKeyWins",
            [] {
                // Both items fit equally well, so the position in the list decides, and the
                // release names the same item as the press.
                return QList { tapItem(87), tapItem(87) };
            },
            {
                { keyDown(MacKey::w, "w"), "matched 0 w87" },
                { keyUp(MacKey::w, "w"), "matched 0" },
            } },
        { "MoveBindingBeforeTapItemWinsWithItsDirection", moveOnWBeforeTapOnW,
            {
                { keyDown(MacKey::w, "w"), "matched 0 up w87" },
                { keyDown(MacKey::d, "d"), "matched 0 right w68" },
                { keyUp(MacKey::w, "w"), "matched 0 up" },
                { keyUp(MacKey::d, "d"), "matched 0 right" },
            } },
        { "HeldShiftWithoutCombinationLeavesTheSingleKey", [] { return QList { tapItem(87) }; },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "none" },
                { keyDown(MacKey::w, "W", shiftFlag), "matched 0 w87" },
            } },
        { "KeyWithoutWindowsKeyMatchesByKeyCode", keypadPlusItem,
            {
                { keyDown(MacKey::keypadPlus, "+"), "matched 0" },
                { keyUp(MacKey::keypadPlus, "+"), "matched 0" },
                { keyDown(200, "é"), "none" },
            } },
        { "ReleasingEitherKeyEndsTheCombination", [] { return QList { tapItem(16, 87) }; },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "none" },
                { keyDown(MacKey::w, "W", shiftFlag), "matched 0 w87" },
                { flagsChanged(MacKey::shift, 0), "released 0" },
                { keyUp(MacKey::w, "w"), "none" },
            } },
        { "CombinationOfTwoLetters", [] { return QList { tapItem(81, 69) }; },
            {
                { keyDown(MacKey::e, "e"), "none w69" },
                { keyDown(MacKey::q, "q"), "matched 0 w81" },
                { keyUp(MacKey::e, "e"), "matched 0" },
                { keyUp(MacKey::q, "q"), "none" },
            } },
        // A key-up releases what its own key-down pressed. Matched afresh, W's release would
        // end the combination and leave W's own tap running, and Shift's release nothing.
        { "KeyUpReleasesWhatItsKeyDownPressed",
            [] {
                // W goes down without Shift and presses item 1. Shift then completes item 0, so
                // both run at once. The repeat of W stays with item 1 although Shift is held by
                // now, and each release ends only what its own key pressed.
                return QList { tapItem(16, 87), tapItem(87) };
            },
            {
                { keyDown(MacKey::w, "w"), "matched 1 w87" },
                { flagsChanged(MacKey::shift, shiftFlag), "pressed 0 w16" },
                { keyRepeat(MacKey::w, "W", shiftFlag), "matched 1 w87" },
                { flagsChanged(MacKey::shift, 0), "released 0" },
                { keyUp(MacKey::w, "w"), "matched 1" },
            } },
        // W held first, then Shift: W's release ends its own tap and the combination it took
        // part in, however long Shift stays down.
        { "ReleasingTheFirstKeyEndsTheCombinationPressedAfterIt",
            [] {
                // The text "matched 1 and 0" reads: W's own item first, then the combination that
                // cannot go on without W. Shift's later release finds nothing left to end.
                return QList { tapItem(16, 87), tapItem(87) };
            },
            {
                { keyDown(MacKey::w, "w"), "matched 1 w87" },
                { flagsChanged(MacKey::shift, shiftFlag), "pressed 0 w16" },
                { keyUp(MacKey::w, "W", shiftFlag), "matched 1 and 0" },
                { flagsChanged(MacKey::shift, 0), "none" },
            } },
        { "ReleasingTheFirstLetterEndsTheCombinationPressedAfterIt",
            [] {
                // The same rule for two plain letters: E presses item 1 by itself, Q completes
                // item 0 with it, and E's release ends both.
                return QList { tapItem(81, 69), tapItem(69) };
            },
            {
                { keyDown(MacKey::e, "e"), "matched 1 w69" },
                { keyDown(MacKey::q, "q"), "matched 0 w81" },
                { keyUp(MacKey::e, "e"), "matched 1 and 0" },
                { keyUp(MacKey::q, "q"), "none" },
            } },
        { "RepeatAfterTheCombinationEndedPressesAfresh",
            [] {
                // Shift's release ends the combination while W stays down. The next repeat of W is
                // resolved anew against what is held now and presses item 1, which W's release
                // then ends. Without the repeat, W's release would have nothing to end.
                return QList { tapItem(16, 87), tapItem(87) };
            },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "none" },
                { keyDown(MacKey::w, "W", shiftFlag), "matched 0 w87" },
                { flagsChanged(MacKey::shift, 0), "released 0" },
                { keyRepeat(MacKey::w, "w"), "matched 1 w87" },
                { keyUp(MacKey::w, "w"), "matched 1" },
            } },
        // Keys released while the window did not take input never come back as held.
        { "ResigningForgetsHeldKeys",
            [] {
                // Control begins no combination, so it is pressed at once even with Shift held.
                // After the window stops taking input, W finds no Shift to combine with and
                // answers none. Control's release ends nothing either, as its earlier press has
                // been forgotten.
                return QList { tapItem(16, 87), tapItem(17) };
            },
            {
                { flagsChanged(MacKey::shift, shiftFlag), "none" },
                { flagsChanged(MacKey::control, shiftFlag | controlFlag), "pressed 1 w17" },
                resign(),
                { keyDown(MacKey::w, "w"), "none w87" },
                { keyUp(MacKey::w, "w"), "none" },
                { flagsChanged(MacKey::control, 0), "none" },
            } },
    };
    return cases;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of SequenceCase.
// Without it a failure would print the raw bytes of the parameter.
void PrintTo(const SequenceCase& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class KeyMappingSequenceTest : public ::testing::TestWithParam<SequenceCase> { };

TEST_P(KeyMappingSequenceTest, AnswersEveryEventAsExpected)
{
    // Each case gets its own model, while its steps share that one, so the held keys carry over
    // from step to step.
    KeyMappingViewModel model;
    model.appliedKeyMappings = GetParam().items();
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        // A step without an event stands for the loss of input, after which held, deferred and
        // consumed keys must all be gone.
        if (!step.event) {
            model.windowDidResignInput();
            EXPECT_TRUE(model.currentlyPressedKeys().isEmpty());
            EXPECT_TRUE(model.deferredModifierKeys().isEmpty());
            EXPECT_TRUE(model.consumedDeferredModifierKeyCodes().isEmpty());
            continue;
        }
        // The index in the message tells equal steps of a case apart, for example the two presses
        // of Shift in one of them.
        EXPECT_EQ(send(model, *step.event).toStdString(), step.expected) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyMappingSequenceTest, ::testing::ValuesIn(sequenceCases()),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// The mappings change while a key is held (a plan applied): its release still ends the
// mapping it pressed, whose finger would otherwise stay down.
TEST(KeyMappingResolutionTest, ReleaseEndsThePressedMappingAfterThePlanChanged)
{
    KeyMappingViewModel model;
    model.appliedKeyMappings = { tapItem(87) };
    // Kept now, because applying the plan replaces the list this mapping stands in.
    const QUuid pressed = model.appliedKeyMappings.first().id();
    ASSERT_EQ(model.handleKeyDown(keyDown(MacKey::w, "w")).kind, KeyMappingKeyDownResult::Kind::matched);

    ImportedKeyMappingPlan plan;
    plan.fileName = QStringLiteral("other.kmp");
    // The plan's one mapping is on E, so looking up W among the new mappings would find nothing.
    // Only what was remembered at the press can answer the release.
    ImportedKeyMapping onE;
    onE.windowsKey = 69;
    onE.macKeyCode = MacKey::e;
    onE.displayName = QStringLiteral("E");
    plan.mappings = { onE };
    model.applyPlan(plan, std::nullopt, 1, true, false);

    const KeyMappingKeyUpResult released = model.handleKeyUp(keyUp(MacKey::w, "w"));
    // ASSERT, because the next line reads the match, which is there only for a matched release.
    ASSERT_EQ(released.kind, KeyMappingKeyUpResult::Kind::matched);
    // The match carries the old mapping itself, so the caller can end it although it is no longer
    // applied.
    EXPECT_EQ(released.match->mapping.id(), pressed);
}

// Keys resolve against the applied mappings as they are now, however they were changed
// after a key had resolved against them: assigned, appended to, or an item edited in place.
TEST(KeyMappingResolutionTest, KeysResolveAgainstTheMappingsAsTheyAreNow)
{
    KeyMappingViewModel model;
    // Presses and releases W and gives the identifier of the mapping hit, or nothing.
    const auto pressW = [&model] {
        const KeyMappingKeyDownResult result = model.handleKeyDown(keyDown(MacKey::w, "w"));
        // The release has to follow. With W still held, the next press could be answered from the
        // earlier one instead of from the changed mappings.
        model.handleKeyUp(keyUp(MacKey::w, "w"));
        return result.kind == KeyMappingKeyDownResult::Kind::matched ? std::optional(result.match->mapping.id())
                                                                     : std::nullopt;
    };
    model.appliedKeyMappings = { tapItem(69) };
    EXPECT_EQ(pressW(), std::nullopt);
    // The first press has already been resolved, so anything the model had prepared from the old
    // list would now miss this item.
    model.appliedKeyMappings.append(tapItem(87));
    EXPECT_EQ(pressW(), model.appliedKeyMappings[1].id());
    // Edits the item through a reference without telling the model, which is the hardest change
    // for it to notice.
    KeyMappingItem& onW = model.appliedKeyMappings[1];
    onW.windowsKey = 81;
    // The key code is changed along with the Windows key, since items can also match by key code
    // and a W left there could still answer.
    onW.keyCode = MacKey::q;
    EXPECT_EQ(pressW(), std::nullopt);
    // The list keeps its length and only one element is swapped, so comparing sizes would not
    // reveal the change.
    model.appliedKeyMappings[0] = tapItem(87);
    EXPECT_EQ(pressW(), model.appliedKeyMappings[0].id());
    model.appliedKeyMappings.clear();
    EXPECT_EQ(pressW(), std::nullopt);
}

TEST(KeyMappingResolutionTest, HeldKeysByKeyCodeWithRightModifiersAsTheLeftOnes)
{
    KeyMappingViewModel model;
    model.appliedKeyMappings = { tapItem(16, 87) };
    // The event comes from the right Shift, but the model files it under the left one's key code,
    // as the checks below show. An item on Shift thus works with either key.
    model.handleModifierChange(flagsChanged(MacKey::rightShift, shiftFlag));
    model.handleKeyDown(keyDown(MacKey::w, "W", shiftFlag));
    ASSERT_EQ(model.currentlyPressedKeys().keys(), (QList<quint16> { MacKey::w, MacKey::shift }));
    // The fields are the left Shift's key code, its Windows key and the name shown.
    EXPECT_EQ(model.currentlyPressedKeys().value(MacKey::shift), (CapturedKey { 56, 16, QStringLiteral("Shift") }));
    EXPECT_EQ(model.deferredModifierKeys().keys(), QList<quint16> { MacKey::shift });
    // Once W has completed the combination, the deferred Shift counts as consumed. This keeps its
    // later release from being answered as a tap. It remains among the deferred keys all the same.
    EXPECT_EQ(model.consumedDeferredModifierKeyCodes(), QSet<quint16> { MacKey::shift });
    model.handleKeyUp(keyUp(MacKey::w, "W", shiftFlag));
    // Releasing W removes W alone; Shift is still physically down.
    EXPECT_EQ(model.currentlyPressedKeys().keys(), QList<quint16> { MacKey::shift });
}

TEST(KeyMappingResolutionTest, EventKeys)
{
    // The rows follow the order of the fallbacks. A key in the table goes by its position, so W's
    // key typing z is still 87. Outside the table a typed letter or digit gives the Windows key: q
    // gives 81. Any other character gives only a name, trimmed and in upper case. With no
    // character at all, the name is made from the key code, as in "Key 303".
    const struct {
        KeyMappingKeyEvent event;
        std::optional<int> windowsKey;
        const char* name;
    } table[] = {
        { keyDown(MacKey::w, "z"), 87, "W" }, // the key table goes by position, not by the character
        { keyDown(49, " "), 32, "␣" },
        { flagsChanged(MacKey::rightCommand, 0), 91, "Cmd" },
        { flagsChanged(MacKey::rightShift, 0), 16, "Shift" },
        { flagsChanged(61, 0), 18, "Alt" },
        { flagsChanged(62, 0), 17, "Ctrl" },
        { keyDown(300, "q"), 81, "Q" }, // not in the table: the letter it types
        { keyDown(301, "7"), 55, "7" },
        { keyDown(MacKey::keypadPlus, "+"), std::nullopt, "+" },
        { keyDown(302, " é\n"), std::nullopt, "É" },
        { keyDown(303, ""), std::nullopt, "Key 303" },
    };
    for (const auto& row : table) {
        // Windows key and name are found separately: the keypad plus has a name but no Windows
        // key.
        EXPECT_EQ(eventWindowsKey(row.event), row.windowsKey) << row.event.keyCode;
        EXPECT_EQ(eventKeyDisplayName(row.event).toStdString(), row.name) << row.event.keyCode;
    }

    // Right-hand modifiers are folded onto the left ones: 61 gives 58 for Alt, and 62 gives 59 for
    // Ctrl. Caps Lock and ordinary keys give nothing, so they are not captured as modifiers.
    const struct {
        quint16 keyCode;
        std::optional<CapturedKey> key;
    } modifiers[] = {
        { MacKey::rightCommand, CapturedKey { 55, 91, QStringLiteral("Cmd") } },
        { MacKey::command, CapturedKey { 55, 91, QStringLiteral("Cmd") } },
        { MacKey::rightShift, CapturedKey { 56, 16, QStringLiteral("Shift") } },
        { 61, CapturedKey { 58, 18, QStringLiteral("Alt") } },
        { 62, CapturedKey { 59, 17, QStringLiteral("Ctrl") } },
        { MacKey::capsLock, std::nullopt },
        { MacKey::w, std::nullopt },
    };
    for (const auto& row : modifiers)
        EXPECT_EQ(modifierCapturedKey(row.keyCode), row.key) << row.keyCode;
}

} // namespace
