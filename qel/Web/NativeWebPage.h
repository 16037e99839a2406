#pragma once

#include "qel/Web/JavaScriptEvaluator.h"
#include "qel/Web/PageDialogPresenter.h"

#include <QPointer>
#include <QWebEnginePage>

#include <memory>

namespace qel {

class WebScriptMessageBridge;

// The page of the web view host: page dialogs go to the presenter, new-window requests load
// in this page, and scripts run in the main world behind a try/catch so a throwing page is seen.
class NativeWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    NativeWebPage(QWebEngineProfile* profile, std::shared_ptr<PageDialogPresenter> dialogs, QObject* parent = nullptr);

    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion);
    // Scripts asked for and not yet answered.
    bool hasScriptsUnderWay() const { return !pendingScripts_.isEmpty() || batchesUnderWay_ > 0; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(
        const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result) override;

private:
    struct PendingScript {
        QString script;
        std::function<void(const ScriptOutcome&)> completion;
    };
    void runPendingScripts();

    std::shared_ptr<PageDialogPresenter> dialogs_;
    QList<PendingScript> pendingScripts_;
    int batchesUnderWay_ = 0;
};

// The sender's handle on a page; it goes away with the page. Native messages go over the web
// channel's bridge once the page listens there, else as scripts.
class PageScriptEvaluator : public JavaScriptEvaluator {
public:
    PageScriptEvaluator(NativeWebPage* page, WebScriptMessageBridge* bridge);
    void evaluateJavaScript(const QString& script, Completion completion) override;
    void receiveNativeMessage(const QByteArray& json, Completion completion) override;

private:
    QPointer<NativeWebPage> page_;
    QPointer<WebScriptMessageBridge> bridge_;
};

} // namespace qel
