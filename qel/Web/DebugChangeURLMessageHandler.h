#pragma once

#include "qel/Web/NativeWebView.h"
#include "qel/Web/Web2NativeMessageHandler.h"

#include <QPointer>

namespace qel {

// "debug-change-url": loads data.url into the newest web view host (only while its
// inspector switch is on; the host decides).
class DebugChangeURLMessageHandler : public Web2NativeMessageHandler {
public:
    void handle(const Web2NativeMessage& message) override;

    void setWebView(NativeWebView* webView) { webView_ = webView; }
    NativeWebView* webView() const { return webView_.data(); }

private:
    QPointer<NativeWebView> webView_;
};

} // namespace qel
