/*
 * Builds the two script outcomes that carry an error, code 4 for a throw and 5 for no run, and
 * gives message delivery a default road by wrapping the JSON in a script.
 */
#include "qel/Web/JavaScriptEvaluator.h"

#include "qel/Web/Native2WebMessage.h"

namespace qel {

namespace {
const QString scriptErrorDomain = QStringLiteral("WebPageScript");
} // namespace

ScriptOutcome ScriptOutcome::thrown(const QString& what)
{
    return ScriptOutcome { {}, Error(scriptErrorDomain, 4, QStringLiteral("JavaScript 异常: ") + what) };
}

ScriptOutcome ScriptOutcome::notRun()
{
    return ScriptOutcome { {}, Error(scriptErrorDomain, 5, QStringLiteral("页面没有执行脚本")) };
}

void JavaScriptEvaluator::receiveNativeMessage(const QByteArray& json, Completion completion)
{
    evaluateJavaScript(javaScriptCallOf(json), std::move(completion));
}

} // namespace qel
