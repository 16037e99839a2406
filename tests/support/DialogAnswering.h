#pragma once

#include <QString>
#include <QStringList>

namespace qel::test {

// What the next modal dialog showed.
struct SeenDialog {
    QString title;
    QString text; // a message box's text
    QString informativeText; // a message box's informative text
    QStringList buttons;
    QString field; // the text of its line edit, if it has one
    bool fieldHasFocus = false;
};

// Once the next modal dialog is up, records what it shows, types `type` into its line edit
// (unless null) and presses the button titled `press`.
void answerNextDialog(SeenDialog& seen, const QString& press, const QString& type = {});

} // namespace qel::test
