#include "qel/Web/NativeWebPage.h"

#include "qel/Web/WebScriptMessageBridge.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

namespace qel {

namespace {
// runJavaScript alone gives no sign of an exception: the batch runs each script in one
// try/catch of its own and answers [values, {index: error text}], so that a script that throws
// takes none of the others with it.
const char batchHead[] = "(function(){var v=[],f={},s=[";
const char scriptHead[] = "(function(){return (";
const char scriptTail[] = ");}),";
const char batchTail[]
    = "];for(var i=0;i<s.length;++i){try{v.push(s[i]());}catch(e){var m;try{m=String(e&&e.message!==undefined?"
      "e.message:e);}catch(g){m='';}f[i]=m;v.push(null);}}return [v,f];})()";

ScriptOutcome outcomeOf(const QVariantList& answer, qsizetype index)
{
    if (answer.size() != 2)
        return ScriptOutcome::notRun();
    const QVariantList values = answer[0].toList();
    const QVariantMap failures = answer[1].toMap();
    if (const auto failure = failures.constFind(QString::number(index)); failure != failures.constEnd())
        return ScriptOutcome::thrown(failure->toString());
    if (index >= values.size())
        return ScriptOutcome::notRun();
    return ScriptOutcome { values[index], std::nullopt };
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

// Scripts asked for in one turn of the event loop run in one evaluation, in order: one round
// trip to the page instead of one per script, the batch's text made in one buffer.
void NativeWebPage::runPendingScripts()
{
    QList<PendingScript> batch;
    batch.swap(pendingScripts_);
    qsizetype size = qsizetype(sizeof batchHead + sizeof batchTail);
    for (const PendingScript& pending : std::as_const(batch))
        size += pending.script.size() + qsizetype(sizeof scriptHead + sizeof scriptTail);
    QString text;
    text.reserve(size);
    text += QLatin1String(batchHead);
    for (const PendingScript& pending : std::as_const(batch)) {
        text += QLatin1String(scriptHead);
        text += pending.script;
        text += QLatin1String(scriptTail);
    }
    text += QLatin1String(batchTail);
    ++batchesUnderWay_;
    runJavaScript(text, QWebEngineScript::MainWorld, [self = QPointer(this), batch](const QVariant& result) {
        if (self)
            --self->batchesUnderWay_;
        const QVariantList answer = result.toList();
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (batch[i].completion)
                batch[i].completion(outcomeOf(answer, i));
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

PageScriptEvaluator::PageScriptEvaluator(NativeWebPage* page, WebScriptMessageBridge* bridge)
    : JavaScriptEvaluator(page)
    , page_(page)
    , bridge_(bridge)
{
}

void PageScriptEvaluator::evaluateJavaScript(const QString& script, Completion completion)
{
    if (!page_) {
        completion(ScriptOutcome::notRun());
        return;
    }
    page_->evaluateJavaScript(script, std::move(completion));
}

void PageScriptEvaluator::receiveNativeMessage(const QByteArray& json, Completion completion)
{
    // The channel moves a message as fast as the engine moves its own, where a script of it
    // costs about twice that. It is taken once the page listens on it and no script sent
    // earlier is still under way: the two roads do not keep each other's order.
    if (page_ && bridge_ && bridge_->isListening() && !page_->hasScriptsUnderWay()) {
        bridge_->deliver(QString::fromUtf8(json), std::move(completion));
        return;
    }
    JavaScriptEvaluator::receiveNativeMessage(json, std::move(completion));
}

} // namespace qel
