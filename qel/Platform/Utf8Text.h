#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// The bytes as text when they are wholly valid UTF-8 (a sequence cut off at the end is not),
// else nothing.
std::optional<QString> utf8Text(const QByteArray& bytes);

} // namespace qel
