#pragma once

#include "qel/Services/QJDomesticUser.h"

#include <QByteArray>

#include <optional>

namespace qel {

// The page's user record read leniently: a missing or mistyped member takes its default
// ("" for "uid" and "token", absent for the others; unreadable linked accounts are dropped).
// Nothing only when the text is not one JSON object.
std::optional<QJDomesticUser> decodeUserLeniently(const QByteArray& text);

} // namespace qel
