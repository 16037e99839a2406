#include "qel/Web/NativeWebPage.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

namespace qel {

namespace {
const QString scriptErrorDomain = QStringLiteral("WebPageScript");

// runJavaScript alone gives no sign of an exception: the wrapper reports it as a value.
QString wrapped(const QString& script)
{
    return QStringLiteral("(function(){try{return {ok:true,value:(") + script
        + QStringLiteral(")};}catch(e){var m;try{m=String(e&&e.message!==undefined?e.message:e);}catch(f){m='';}"
                         "return {ok:false,error:m};}})()");
}

ScriptOutcome outcomeOf(const QVariant& result)
{
    const QVariantMap map = result.toMap();
    ScriptOutcome outcome;
    if (map.value(QStringLiteral("ok")).toBool())
        outcome.value = map.value(QStringLiteral("value"));
    else if (map.contains(QStringLiteral("error")))
        outcome.error = Error(
            scriptErrorDomain, 4, QStringLiteral("JavaScript 异常: ") + map.value(QStringLiteral("error")).toString());
    else
        outcome.error = Error(scriptErrorDomain, 5, QStringLiteral("页面没有执行脚本"));
    return outcome;
}
} // namespace

NativeWebPage::NativeWebPage(QWebEngineProfile* profile, std::shared_ptr<PageDialogPresenter> dialogs, QObject* parent)
    : QWebEnginePage(profile, parent)
    , dialogs_(std::move(dialogs))
{
    // No second view is ever made: a page that asks for a new window gets this one.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        QMetaObject::invokeMethod(
            this, [this, url = request.requestedUrl()] { load(url); }, Qt::QueuedConnection);
    });
}

void NativeWebPage::evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion)
{
    pendingScripts_.append({ script, std::move(completion) });
    if (pendingScripts_.size() == 1)
        QMetaObject::invokeMethod(this, &NativeWebPage::runPendingScripts, Qt::QueuedConnection);
}

// Scripts asked for in one turn of the event loop run in one evaluation, each in its own
// try/catch and in order: one round trip to the page instead of one per script.
void NativeWebPage::runPendingScripts()
{
    QList<PendingScript> batch;
    batch.swap(pendingScripts_);
    QStringList calls;
    calls.reserve(batch.size());
    for (const PendingScript& pending : batch)
        calls.append(wrapped(pending.script));
    runJavaScript(QLatin1Char('[') + calls.join(QLatin1Char(',')) + QLatin1Char(']'), QWebEngineScript::MainWorld,
        [batch](const QVariant& result) {
            const QVariantList outcomes = result.toList();
            for (qsizetype i = 0; i < batch.size(); ++i) {
                if (batch[i].completion)
                    batch[i].completion(outcomeOf(outcomes.value(i)));
            }
        });
}

void NativeWebPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    dialogs_->alert(msg);
}

bool NativeWebPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    return dialogs_->confirm(msg);
}

bool NativeWebPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result)
{
    const auto text = dialogs_->prompt(msg, defaultValue);
    if (!text)
        return false;
    if (result)
        *result = *text;
    return true;
}

PageScriptEvaluator::PageScriptEvaluator(NativeWebPage* page)
    : JavaScriptEvaluator(page)
    , page_(page)
{
}

void PageScriptEvaluator::evaluateJavaScript(
    const QString& script, std::function<void(const ScriptOutcome&)> completion)
{
    if (!page_) {
        completion(ScriptOutcome { {}, Error(scriptErrorDomain, 5, QStringLiteral("页面没有执行脚本")) });
        return;
    }
    page_->evaluateJavaScript(script, std::move(completion));
}

} // namespace qel
