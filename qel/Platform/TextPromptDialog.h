#pragma once

#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace qel {

// What a modal text prompt shows.
struct TextPrompt {
    QString title; // the window's
    QString message; // in bold above the prompt; none when empty
    QString prompt;
    QString defaultText; // in the field, selected
    QSize fieldSize;
};

// Asks for a line of text with "确定" and "取消": the text as typed, none when cancelled or when
// the parent window closed while the dialog waited.
std::optional<QString> askForText(QWidget* parent, const TextPrompt& prompt);

} // namespace qel
