#pragma once

#include "qel/Web/JavaScriptEvaluator.h"
#include "qel/Web/PageDialogPresenter.h"

#include <QPointer>
#include <QWebEnginePage>

#include <memory>

namespace qel {

// The page of the web view host: page dialogs go to the presenter, new-window requests load
// in this page, and scripts run in the main world behind a try/catch so a throwing page is seen.
class NativeWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    NativeWebPage(QWebEngineProfile* profile, std::shared_ptr<PageDialogPresenter> dialogs, QObject* parent = nullptr);

    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion);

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
};

// The sender's handle on a page; it goes away with the page.
class PageScriptEvaluator : public JavaScriptEvaluator {
public:
    explicit PageScriptEvaluator(NativeWebPage* page);
    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) override;

private:
    QPointer<NativeWebPage> page_;
};

} // namespace qel
