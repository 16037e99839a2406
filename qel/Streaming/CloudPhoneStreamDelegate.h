#pragma once

#include "VUDevodi/QJDeviceRealPlayDelegate.h"
#include "qel/Services/SentryService.h"
#include "qel/Streaming/CloudPhoneDelegateSupport.h"

namespace qel {

// Passes the SDK's stream events to the stream handler that real-time play registered for the
// device. Runs on SDK threads and stays there: handlers move interface work themselves.
class CloudPhoneStreamDelegate : public QJDeviceRealPlayDelegate {
public:
    CloudPhoneStreamDelegate(std::shared_ptr<CommunicatorRef> communicatorRef, SentryService& sentry);

    void onRealPlayReady(const std::shared_ptr<QJDevice>& device) override;
    void onRealPlayStreamTimeout(const std::shared_ptr<QJDevice>& device) override;
    void onRealPlayNoOpTimeout(const std::shared_ptr<QJDevice>& device) override;
    void onRealPlayNetStat(const std::shared_ptr<QJDevice>& device, const std::optional<QVariantMap>& stat) override;
    void onRealPlayError(const std::shared_ptr<QJDevice>& device, const std::optional<QJError>& error) override;
    void onRealPlayExceptionStatus(
        const std::shared_ptr<QJDevice>& device, long long status, const std::optional<QString>& msg) override;
    void onRealPlayNetworkStuck(const std::shared_ptr<QJDevice>& device) override;

private:
    template <typename Call> void forward(const QString& key, Call&& call);
    void breadcrumb(
        const QString& key, const QString& message, SentryService::BreadcrumbLevel level, const QVariantMap& data = {});

    std::shared_ptr<CommunicatorRef> communicatorRef_;
    SentryService& sentry_;
};

} // namespace qel
