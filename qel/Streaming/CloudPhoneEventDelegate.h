/*
 * Declares the adapter between the SDK's device callbacks and the app's per-device event handlers.
 * It keeps no device or handler of its own: each event looks its handler up through the shared
 * facade reference, so a handler registered or removed between two events takes effect at the next
 * one.
 */
#pragma once

#include "VUDevodi/QJDeviceDelegate.h"
#include "qel/Services/SentryService.h"
#include "qel/Streaming/CloudPhoneDelegateSupport.h"

namespace qel {

// Passes the SDK's device events to the event handler that real-time play registered for the
// device. Runs on SDK threads and stays there: handlers move interface work themselves.
class CloudPhoneEventDelegate : public QJDeviceDelegate {
public:
    // The Sentry service is kept by reference and must outlive this object, whereas the facade may
    // go first, since it is reached through the reference object.
    CloudPhoneEventDelegate(std::shared_ptr<CommunicatorRef> communicatorRef, SentryService& sentry);

    void onKickout(const std::shared_ptr<QJDevice>& device, long long reason) override;
    void onReady(const std::shared_ptr<QJDevice>& device) override;
    void onError(const std::shared_ptr<QJDevice>& device, const std::optional<QJError>& error) override;
    void onExceptionStatus(
        const std::shared_ptr<QJDevice>& device, long long status, const std::optional<QString>& msg) override;
    void onScreenSize(const std::shared_ptr<QJDevice>& device, const std::optional<QJSizeObc>& size) override;
    void onRotation(const std::shared_ptr<QJDevice>& device, QJRotationObc rotation) override;
    void onIMEStatus(const std::shared_ptr<QJDevice>& device, const std::optional<QVariantMap>& ime) override;
    void onClipData(const std::shared_ptr<QJDevice>& device, const std::optional<QString>& text) override;
    void onPushMsg(const std::shared_ptr<QJDevice>& device, const std::optional<QString>& msg) override;

private:
    // Defined in the .cpp file, which is enough because its callers are private to this class and
    // live there too.
    template <typename Call> void forward(const QString& key, Call&& call);
    void breadcrumb(
        const QString& key, const QString& message, SentryService::BreadcrumbLevel level, const QVariantMap& data = {});

    std::shared_ptr<CommunicatorRef> communicatorRef_;
    SentryService& sentry_;
};

} // namespace qel
