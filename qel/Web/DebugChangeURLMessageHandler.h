#pragma once

#include "qel/Web/NativeWebView.h"
#include "qel/Web/Web2NativeMessageRoutes.h"

#include <QPointer>

namespace qel {

// "debug-change-url": loads data.url into the newest web view host (only while its
// inspector switch is on; the host decides).
class DebugChangeURLMessageHandler : public Web2NativeMessageHandler {
public:
    // Notes every message; one of another type is refused like one without an address.
    void handle(const Web2NativeMessage& message) override;
    static const Web2NativeMessageRoutes<DebugChangeURLMessageHandler>& routes();

    void setWebView(NativeWebView* webView) { webView_ = webView; }
    NativeWebView* webView() const { return webView_.data(); }

private:
    void debugChangeUrl(const Web2NativeMessage& message);
    static void reportMissingUrl();

    QPointer<NativeWebView> webView_;
};

} // namespace qel
