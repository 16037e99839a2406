#pragma once

#include "qel/Platform/Error.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace qel {

// Runs a program to its end, reading its standard output and error as it runs. Answers the
// standard output as UTF-8 text (empty when it is not valid UTF-8); a launch failure is the
// platform's error, a non-zero exit `commandFailed` with the standard error's text (or the
// program's path when that is not valid UTF-8).
std::variant<QString, Error> runCommand(const QString& program, const QStringList& arguments);

} // namespace qel
