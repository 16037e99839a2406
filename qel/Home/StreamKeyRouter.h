#pragma once

#include "qel/Home/StreamTextInputState.h"

#include <QString>
#include <Qt>

#include <functional>
#include <optional>

namespace qel {

// A key press as the stream window sees it (QKeyEvent's key, modifiers and text).
struct StreamKeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// Where a key press in a stream window goes, in this order: key mapping, Command (Ctrl)
// shortcuts, the application's shortcuts, the editing-key table, then printable text.
// Command is Ctrl here.
class StreamKeyRouter {
public:
    enum class Step {
        otherWindow, // not the active stream window: the widget's own handling
        keyMapping,
        shortcut,
        applicationShortcut, // a command of the application menu (new window, quit) ran
        editingCommand,
        text,
        swallowed, // reached text input but means nothing to the device
    };
    struct Outcome {
        Step step = Step::otherWindow;
        StreamTextInputActions actions;
        bool consumed() const { return step != Step::otherWindow; }
    };
    struct Hooks {
        // True when key mapping took the key.
        std::function<bool()> keyMapping;
        StreamTextInputState::PasteboardReader readPasteboard;
        // True when an application command took the key.
        std::function<bool(const StreamKeyPress& press)> applicationShortcut = {};
    };

    static Outcome keyDown(
        const StreamKeyPress& press, bool isActiveWindow, StreamTextInputState& state, const Hooks& hooks);
    // Key up and modifier changes reach only key mapping; true when it took them.
    static bool keyUpOrModifierChange(bool isActiveWindow, const std::function<bool()>& keyMapping);

    static bool isModifierKey(int key);
    // The letter of a shortcut, lower-cased; empty for keys that are not letters.
    static QString shortcutKey(int key);
    // The editing command of a key without Ctrl, Alt or Meta held (and, for the arrows, Shift).
    static std::optional<StreamEditingCommand> editingCommand(const StreamKeyPress& press);
    // The text a key types: empty with Ctrl or Meta held or when it holds a control character.
    static QString printableText(const StreamKeyPress& press);
};

} // namespace qel
