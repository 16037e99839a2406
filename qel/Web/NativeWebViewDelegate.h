#pragma once

#include "qel/Platform/Error.h"

namespace qel {

class NativeWebView;

// Told of finished and failed loads of the web view host, on the main thread.
class NativeWebViewDelegate {
public:
    virtual ~NativeWebViewDelegate() = default;
    virtual void webViewDidFinishLoad(NativeWebView* webView) = 0;
    // The load failed, before or after the page began to show.
    virtual void webView(NativeWebView* webView, const Error& didFailLoadWithError) = 0;
};

} // namespace qel
