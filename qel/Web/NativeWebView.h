#pragma once

#include "qel/Web/NativeWebViewDelegate.h"
#include "qel/Web/PageDialogPresenter.h"
#include "qel/Web/TrustedPagePolicy.h"

#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace qel {

class DebugChangeURLMessageHandler;
class Native2WebMessageSender;
class NativeWebPage;
class PageScriptEvaluator;
class Web2NativeMessageProcessor;
class WebScriptMessageBridge;

// The view that hosts the web interface: an off-the-record web engine page whose script
// messages go to the processor and whose page the sender is bound to. Main thread only.
class NativeWebView : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        Web2NativeMessageProcessor* processor = nullptr; // the shared one when unset
        Native2WebMessageSender* sender = nullptr; // the shared one when unset
        std::optional<TrustedPagePolicy> trustedPages; // TrustedPagePolicy::standard() when unset
        std::shared_ptr<PageDialogPresenter> dialogs; // message boxes over this view when unset
    };

    explicit NativeWebView(QWidget* parent = nullptr);
    explicit NativeWebView(Collaborators collaborators, QWidget* parent = nullptr);
    ~NativeWebView() override;

    // The delegate must outlive the host or be unset first.
    void setDelegate(NativeWebViewDelegate* delegate) { delegate_ = delegate; }
    NativeWebViewDelegate* delegate() const { return delegate_; }
    QWebEngineView* webView() const { return webView_; }
    NativeWebPage* page() const { return page_; }
    // The developer tools' window while the inspector switch is on, else null.
    QWebEngineView* developerToolsView() const { return devTools_; }

    void load(const QString& urlString);
    void loadLocalFile(const QString& path);
    void loadHTMLString(const QString& html, const std::optional<QString>& baseURL = std::nullopt);

    // Info.plist "QJWebInspectorEnabled", read afresh at each call.
    static bool isWebInspectorEnabled();
    // The switch's rule: only text counts; trimmed and lower-cased, one of true/1/yes/on/enable/enabled.
    static bool isInspectorSwitchOn(const QVariant& value);

    // "debug-change-url": loads the address and lets its pages post, only while the inspector switch is on.
    void loadDebugAddress(const QString& urlString);

    // Registers the application's handlers of the page's messages, this host's debug handler
    // among them, on a processor that has none yet. The table lives with the handlers, above this
    // layer, and is installed once before the first host is built; without one only the debug
    // handler is registered.
    using HandlerTable = std::function<void(
        Web2NativeMessageProcessor& processor, const std::shared_ptr<DebugChangeURLMessageHandler>& debugHandler)>;
    static void setHandlerTable(HandlerTable table);

private:
    void setupWebView();
    void registerMessageHandlers();
    void didReceiveScriptMessage(const QJsonValue& body);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    // `provisional`: the navigation failed before its page arrived.
    void reportFailure(const Error& error, bool provisional);

    Web2NativeMessageProcessor& processor_;
    Native2WebMessageSender& sender_;
    TrustedPagePolicy trustedPages_;
    QUrl checkedUrl_;
    bool checkedUrlAllowed_ = false;
    std::shared_ptr<PageDialogPresenter> dialogs_;
    NativeWebViewDelegate* delegate_ = nullptr;

    QWebEngineProfile* profile_ = nullptr;
    NativeWebPage* page_ = nullptr;
    QWebEngineView* webView_ = nullptr;
    QWebChannel* channel_ = nullptr;
    WebScriptMessageBridge* bridge_ = nullptr;
    PageScriptEvaluator* evaluator_ = nullptr;
    QWebEngineView* devTools_ = nullptr;
    QTimer remoteLoadTimeout_;
    bool loadTimedOut_ = false;
};

} // namespace qel
