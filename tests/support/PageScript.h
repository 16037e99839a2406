#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QWebEnginePage;

namespace qel::test {

// Runs a script in the page's main world and spins the event loop until its value comes;
// nothing when it did not come in time. A value that comes later is dropped.
std::optional<QVariant> runScript(QWebEnginePage& page, const QString& script, int timeoutMs = 5000);

} // namespace qel::test
