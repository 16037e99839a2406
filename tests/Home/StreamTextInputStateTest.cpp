#include "qel/Home/StreamTextInputState.h"
#include "qel/Platform/Diagnostics.h"

#include <gtest/gtest.h>

#include <variant>

using namespace qel;

namespace {

using Action = StreamTextInputAction;
using Key = StreamFunctionKey;
using Command = StreamEditingCommand;

struct Insert {
    QString text;
};
struct Mark {
    QString text;
};
struct Unmark { };
struct Edit {
    Command command;
};
struct Shortcut {
    QString key;
    std::optional<QString> pasteboard;
    bool handled;
};
using Input = std::variant<Insert, Mark, Unmark, Edit, Shortcut>;

struct Step {
    Input input;
    StreamTextInputActions actions;
    QString buffer;
    QString marked;
};

// Runs one input; a shortcut's handled flag is checked here, and the pasteboard is read
// only for "v".
StreamTextInputActions run(StreamTextInputState& state, const Input& input)
{
    if (const auto* insert = std::get_if<Insert>(&input))
        return state.insertText(insert->text);
    if (const auto* mark = std::get_if<Mark>(&input)) {
        state.setMarkedText(mark->text);
        return {};
    }
    if (std::holds_alternative<Unmark>(input)) {
        state.unmarkText();
        return {};
    }
    if (const auto* edit = std::get_if<Edit>(&input))
        return state.editingCommand(edit->command);
    const auto& shortcut = std::get<Shortcut>(input);
    int reads = 0;
    const StreamTextInputState::ShortcutResult result = state.commandShortcut(shortcut.key, [&] {
        ++reads;
        return shortcut.pasteboard;
    });
    EXPECT_EQ(result.handled, shortcut.handled);
    EXPECT_EQ(reads, shortcut.key == QLatin1String("v") ? 1 : 0);
    return result.actions;
}

void runTable(const std::vector<Step>& steps)
{
    StreamTextInputState state;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        EXPECT_EQ(run(state, steps[i].input), steps[i].actions);
        EXPECT_EQ(state.inputBuffer(), steps[i].buffer);
        EXPECT_EQ(state.markedText(), steps[i].marked);
    }
}

} // namespace

TEST(StreamTextInputStateTest, CountsUserPerceivedCharacters)
{
    const struct {
        QString text;
        qsizetype count;
    } cases[] = {
        { QString(), 0 }, { QStringLiteral("abc"), 3 }, { QStringLiteral("中文"), 2 },
        { QStringLiteral("e\u0301"), 1 }, // e with a combining accent
        { QStringLiteral("👍🏽"), 1 }, // emoji with a skin-tone modifier: four UTF-16 units
        { QStringLiteral("🇨🇳a"), 2 }, // a flag is one character
        { QStringLiteral("👨‍👩‍👧"), 1 }, // joined family
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamTextInputState::characterCount(c.text), c.count) << c.text.toStdString();
}

TEST(StreamTextInputStateTest, TypingCompositionAndEditingKeys)
{
    runTable({
        { Insert { "ab" }, { Action::sendText("ab") }, "ab", "" },
        // A composition is only marked; the device gets it when it is committed.
        { Mark { "zhong" }, {}, "ab", "zhong" },
        { Mark { "zhongw" }, {}, "ab", "zhongw" },
        { Insert { "中文" }, { Action::sendText("中文") }, "ab中文", "" },
        { Mark { "x" }, {}, "ab中文", "x" },
        { Unmark {}, {}, "ab中文", "" },
        // Backspace drops one character, also one made of several code units.
        { Insert { "👍🏽" }, { Action::sendText("👍🏽") }, "ab中文👍🏽", "" },
        { Edit { Command::deleteBackward }, { Action::sendFunctionKey(Key::keyboardBackSpace) }, "ab中文", "" },
        { Edit { Command::deleteForward }, { Action::sendFunctionKey(Key::keyboardDelete) }, "ab中文", "" },
        { Edit { Command::moveUp }, { Action::sendFunctionKey(Key::keyboardUp) }, "ab中文", "" },
        { Edit { Command::moveDown }, { Action::sendFunctionKey(Key::keyboardDown) }, "ab中文", "" },
        { Edit { Command::moveLeft }, { Action::sendFunctionKey(Key::keyboardLeft) }, "ab中文", "" },
        { Edit { Command::moveRight }, { Action::sendFunctionKey(Key::keyboardRight) }, "ab中文", "" },
        // Return empties the buffer and still sends the key.
        { Edit { Command::insertNewline }, { Action::sendFunctionKey(Key::keyboardEnter) }, "", "" },
        // Backspace on an empty buffer still reaches the device.
        { Edit { Command::deleteBackward }, { Action::sendFunctionKey(Key::keyboardBackSpace) }, "", "" },
        { Insert { "q" }, { Action::sendText("q") }, "q", "" },
        { Mark { "ni" }, {}, "q", "ni" },
        // Esc sends nothing and empties both.
        { Edit { Command::cancelOperation }, {}, "", "" },
        // An empty commit ends a composition without sending anything.
        { Mark { "ni" }, {}, "", "ni" },
        { Insert { "" }, {}, "", "" },
    });
}

TEST(StreamTextInputStateTest, CommandShortcuts)
{
    runTable({
        { Insert { "ab" }, { Action::sendText("ab") }, "ab", "" },
        { Shortcut { "c", std::nullopt, true }, {}, "ab", "" },
        { Shortcut { "a", std::nullopt, true }, {}, "ab", "" },
        // Not a shortcut: goes on to text input.
        { Shortcut { "z", std::nullopt, false }, {}, "ab", "" },
        { Shortcut { "", std::nullopt, false }, {}, "ab", "" },
        // Paste: the device's clipboard first, then typed; the buffer grows.
        { Shortcut { "v", QStringLiteral("cd"), true },
            { Action::copyToDevicePasteboard("cd"), Action::sendText("cd") }, "abcd", "" },
        // An empty clipboard is consumed and sends nothing.
        { Shortcut { "v", std::nullopt, true }, {}, "abcd", "" },
        { Shortcut { "v", QString(), true }, {}, "abcd", "" },
        // Cut empties the buffer and sends nothing; on an empty buffer it changes nothing.
        { Shortcut { "x", std::nullopt, true }, {}, "", "" },
        { Shortcut { "x", std::nullopt, true }, {}, "", "" },
    });
}

TEST(StreamTextInputStateTest, RangesFollowTheBufferInCharacters)
{
    StreamTextInputState state;
    EXPECT_EQ(state.selectedRange(), (StreamTextRange { 0, 0 }));
    EXPECT_EQ(state.markedRange(), (StreamTextRange { StreamTextRange::notFound, 0 }));
    EXPECT_FALSE(state.hasMarkedText());

    state.insertText(QStringLiteral("a👍🏽e\u0301"));
    state.setMarkedText(QStringLiteral("zhōng"));
    EXPECT_TRUE(state.hasMarkedText());
    EXPECT_EQ(state.selectedRange(), (StreamTextRange { 3, 0 }));
    EXPECT_EQ(state.markedRange(), (StreamTextRange { 3, 5 }));

    state.unmarkText();
    EXPECT_EQ(state.markedRange(), (StreamTextRange { StreamTextRange::notFound, 0 }));
    EXPECT_EQ(StreamTextRange().description(), QStringLiteral("{NSNotFound, 0}"));
}

TEST(StreamTextInputStateTest, CandidateListSitsAboveTheWindowBottomAtItsCentre)
{
    // Frame from y 200 to 900: the rectangle's lower side is 100 above the bottom edge.
    EXPECT_EQ(StreamTextInputState::firstRect(QRect(100, 200, 415, 700)), QRectF(307.5, 780, 1, 20));
    EXPECT_EQ(StreamTextInputState::firstRect(QRect(-50, 0, 200, 300)), QRectF(50, 180, 1, 20));
}

TEST(StreamTextInputStateTest, DiagnosticsCarryNoTypedComposedOrPastedText)
{
    Diagnostics::Capture capture;
    StreamTextInputState state;
    state.insertText(QStringLiteral("hunter2"));
    state.setMarkedText(QStringLiteral("mimazhong"));
    state.insertText(QStringLiteral("密码"));
    state.editingCommand(Command::deleteBackward);
    state.editingCommand(Command::insertNewline);
    state.commandShortcut(QStringLiteral("v"), [] { return std::optional<QString>(QStringLiteral("s3cret")); });
    state.commandShortcut(QStringLiteral("x"), {});
    ASSERT_FALSE(capture.lines().isEmpty());
    for (const char* secret : { "hunter2", "mimazhong", "密", "s3cret" })
        EXPECT_FALSE(capture.contains(QString::fromUtf8(secret))) << capture.joined().toStdString();
    EXPECT_TRUE(capture.contains(QStringLiteral("📋 粘贴操作 - Command+V")));
    EXPECT_TRUE(capture.contains(QStringLiteral("   ✅ 已剪切并清空缓冲区")));
}
