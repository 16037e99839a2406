#pragma once

#include "qel/Services/ForceInfo.h"
#include "qel/Web/NativeWebView.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace qel {

class BusyIndicator;
class WebContentManager;

// The main window's content: the web view host with a spinner until the first load ends,
// loading the installed web interface 0.3 s after the view is built, or an error page that
// says why and where the package can be had. Main thread only.
class WebViewController : public QWidget, public NativeWebViewDelegate {
    Q_OBJECT
public:
    struct Collaborators {
        WebContentManager* contentManager = nullptr; // the shared one when unset
        NativeWebView::Collaborators host;
    };

    static constexpr int contentWidth = 1325;
    static constexpr int contentHeight = 740;
    static constexpr double loadDelaySeconds = 0.3;

    explicit WebViewController(std::optional<QString> initialURL = std::nullopt, QWidget* parent = nullptr);
    WebViewController(std::optional<QString> initialURL, Collaborators collaborators, QWidget* parent = nullptr);
    ~WebViewController() override;

    NativeWebView* webView() const { return webView_; }
    BusyIndicator* loadingIndicator() const { return loadingIndicator_; }
    const std::optional<QString>& initialURL() const { return initialURL_; }

    void loadContent();
    void showErrorPage(const QString& message);

    // NativeWebViewDelegate
    void webViewDidFinishLoad(NativeWebView* webView) override;
    void webView(NativeWebView* webView, const Error& didFailLoadWithError) override;

    // The error page's parts, as pure functions.
    static QString escapeHTML(const QString& text);
    static QString packageText(const std::optional<QUrl>& downloadURL, const std::optional<ForceInfo>& forceInfo);
    static QString errorPageHTML(const QString& reason, const QString& package, const QString& folder);
    // A load that a newer navigation replaced (the engine's ERR_ABORTED): not a failure to show.
    static bool isAbortedLoad(const Error& error);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupLoadingIndicator();
    void setupWebView();
    void placeLoadingIndicator();

    std::optional<QString> initialURL_;
    WebContentManager& contentManager_;
    NativeWebView::Collaborators hostCollaborators_;
    QPointer<NativeWebView> webView_;
    QPointer<BusyIndicator> loadingIndicator_;
};

} // namespace qel
