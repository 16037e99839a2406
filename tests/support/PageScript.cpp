#include "tests/support/PageScript.h"

#include "tests/support/TestSupport.h"

#include <QWebEnginePage>

#include <memory>

namespace qel::test {

std::optional<QVariant> runScript(QWebEnginePage& page, const QString& script, int timeoutMs)
{
    // The callback may come after the wait has given up: it owns what it writes into.
    const auto outcome = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [outcome](const QVariant& value) { *outcome = value; });
    waitUntil([&] { return outcome->has_value(); }, timeoutMs);
    return *outcome;
}

} // namespace qel::test
