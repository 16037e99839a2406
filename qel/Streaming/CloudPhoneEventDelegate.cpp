/*
 * Translates the SDK's device callbacks into calls on the handler registered for that device. Each
 * callback derives the device key and passes plain values on through forward, which finds the
 * handler by that key and does nothing if there is none. Logging comes first where it is done, and
 * several events also leave a breadcrumb, so these traces exist even without a handler. onError
 * can end early, when the facade takes over an authentication failure.
 */
#include "qel/Streaming/CloudPhoneEventDelegate.h"

#include "VUDevodi/QJDevice.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhoneEventProtocol.h"

namespace qel {

namespace {

using Level = SentryService::BreadcrumbLevel;
using delegate_support::describe;
using delegate_support::deviceKey;

const QString prefix = QStringLiteral("CloudPhoneCommunicator.eventDelegate.");
const QString category = QStringLiteral("cloud_phone.event");
// Handed to the handler when the SDK reports an error without an error object.
constexpr int missingErrorCode = -999;
constexpr long long authenticationFailedCode = 3;

// Overloads the imported describe for maps; the argument's type picks between them.
QString describe(const QJSizeObc& size)
{
    return QStringLiteral("QJSizeObc(width: %1, height: %2)").arg(size.width()).arg(size.height());
}

} // namespace

CloudPhoneEventDelegate::CloudPhoneEventDelegate(
    std::shared_ptr<CommunicatorRef> communicatorRef, SentryService& sentry)
    : communicatorRef_(std::move(communicatorRef))
    , sentry_(sentry)
{
}

// Copies the key's handler under the facade's lock and calls it outside, holding it strongly.
template <typename Call> void CloudPhoneEventDelegate::forward(const QString& key, Call&& call)
{
    std::shared_ptr<CloudPhoneEventProtocol> handler;
    // The lease lives as long as this if statement, so it is released before the handler runs. A
    // handler may therefore call back into the facade, or cause its destruction, without waiting
    // on a lease held here.
    if (auto communicator = communicatorRef_->lock())
        handler = communicator->deviceEventHandler(key);
    if (handler)
        call(*handler);
}

void CloudPhoneEventDelegate::breadcrumb(
    const QString& key, const QString& message, Level level, const QVariantMap& data)
{
    // The device key goes in as the fourth argument, after the level, unlike the order of this
    // method's own parameters.
    sentry_.addBreadcrumb(category, message, level, key, data);
}

void CloudPhoneEventDelegate::onKickout(const std::shared_ptr<QJDevice>& device, long long reason)
{
    const QString key = deviceKey(device);
    Diagnostics::line(
        prefix + QStringLiteral("onKickout,device:") + key + QStringLiteral(", reason:") + QString::number(reason));
    breadcrumb(key, QStringLiteral("sdk.onKickout"), Level::warning, { { QStringLiteral("reason"), reason } });
    forward(key, [&](CloudPhoneEventProtocol& handler) {
        // The raw reason is mapped to the facade's enum here; the log and the breadcrumb keep the
        // number.
        handler.didLoseControl(key, CloudPhoneCommunicator::terminatedReason(reason));
    });
}

void CloudPhoneEventDelegate::onReady(const std::shared_ptr<QJDevice>& device)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onReady,device:") + key);
    breadcrumb(key, QStringLiteral("sdk.onReady"), Level::info);
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didAdd(key, true); });
}

void CloudPhoneEventDelegate::onError(const std::shared_ptr<QJDevice>& device, const std::optional<QJError>& error)
{
    const QString key = deviceKey(device);
    // Without an error object there is no code or domain to record, so this path skips the log and
    // the breadcrumb and reports -999.
    if (!error) {
        forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didEncounterError(key, missingErrorCode); });
        return;
    }
    Diagnostics::line(
        prefix + QStringLiteral("onError,device:") + key + QStringLiteral(",error:") + QString::number(error->code));
    breadcrumb(key, QStringLiteral("sdk.onError"), Level::error,
        { { QStringLiteral("error_code"), error->code }, { QStringLiteral("error_domain"), error->domain } });
    // Code 3 is offered to the facade first. If the facade declines it or is already gone, the
    // error goes on to the handler like any other; code 7, for example, skips this block.
    if (error->code == authenticationFailedCode) {
        // Declared inside the block so that the lease ends before forward takes its own: the
        // shared mutex must not be locked twice by one thread.
        auto communicator = communicatorRef_->lock();
        // An accepted failure removes the device, and with it the handler: the error reaches none.
        if (communicator && communicator->handleAuthenticationFailure(key, device))
            return;
    }
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didEncounterError(key, int(error->code)); });
}

void CloudPhoneEventDelegate::onExceptionStatus(
    const std::shared_ptr<QJDevice>& device, long long status, const std::optional<QString>& msg)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onExceptionStatus,device:") + key + QStringLiteral(", status:")
        + QString::number(status) + QStringLiteral(", msg:") + quotedInput(msg.value_or(QStringLiteral("none"))));
    // Status 0 is recorded as info and any other value as a warning. A missing message becomes
    // "none" in the log and an empty text in the breadcrumb, but reaches the handler as an empty
    // optional.
    breadcrumb(key, QStringLiteral("sdk.onExceptionStatus"), status == 0 ? Level::info : Level::warning,
        { { QStringLiteral("status"), status }, { QStringLiteral("message"), msg.value_or(QString()) } });
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didUpdateConnection(key, int(status), msg); });
}

void CloudPhoneEventDelegate::onScreenSize(
    const std::shared_ptr<QJDevice>& device, const std::optional<QJSizeObc>& size)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onScreenSize,device:") + key + QStringLiteral(",size:")
        + (size ? describe(*size) : QStringLiteral("nil")));
    // A missing size is logged and then dropped, so handlers are not given a made-up size.
    if (!size)
        return;
    breadcrumb(key, QStringLiteral("sdk.onScreenSize"), Level::info,
        { { QStringLiteral("width"), size->width() }, { QStringLiteral("height"), size->height() } });
    forward(key, [&](CloudPhoneEventProtocol& handler) {
        handler.didUpdateScreenSize(key, QSizeF(double(size->width()), double(size->height())));
    });
}

void CloudPhoneEventDelegate::onRotation(const std::shared_ptr<QJDevice>& device, QJRotationObc rotation)
{
    const QString key = deviceKey(device);
    // One conversion of the enum serves the log, the breadcrumb and, narrowed to int, the handler.
    const long long value = static_cast<long long>(rotation);
    Diagnostics::line(
        prefix + QStringLiteral("onRotation,device:") + key + QStringLiteral(",rotation:") + QString::number(value));
    breadcrumb(key, QStringLiteral("sdk.onRotation"), Level::info, { { QStringLiteral("rotation"), value } });
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didUpdateOrientation(key, int(value)); });
}

void CloudPhoneEventDelegate::onIMEStatus(
    const std::shared_ptr<QJDevice>& device, const std::optional<QVariantMap>& ime)
{
    const QString key = deviceKey(device);
    // A missing map is treated as an empty one, so the handler is still told and receives a state
    // built from no entries.
    const QVariantMap status = ime.value_or(QVariantMap());
    Diagnostics::line(
        prefix + QStringLiteral("onIMEStatus,device:") + key + QStringLiteral(",ime:") + quotedInput(describe(status)));
    const CloudPhoneCommunicator::DeviceKeyboardState state(status);
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didUpdateKeyboardState(key, state); });
}

void CloudPhoneEventDelegate::onClipData(const std::shared_ptr<QJDevice>& device, const std::optional<QString>& text)
{
    const QString key = deviceKey(device);
    // The clipboard's content stays out of the logs.
    Diagnostics::line(prefix + QStringLiteral("onClipData,device:") + key + QStringLiteral(",text:")
        + (text ? QStringLiteral("<%1 characters>").arg(text->size()) : QStringLiteral("noText")));
    // Absent text ends here, but an empty text is still delivered. A copied "hello" is logged as
    // <5 characters>.
    if (!text)
        return;
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didCopyText(key, *text); });
}

void CloudPhoneEventDelegate::onPushMsg(const std::shared_ptr<QJDevice>& device, const std::optional<QString>& msg)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onPushMsg,device:") + key + QStringLiteral(",msg:")
        + quotedInput(msg.value_or(QStringLiteral("no"))));
    // Unlike the clipboard, an absent message is still forwarded, as an empty optional; the log
    // shows "no" for it.
    forward(key, [&](CloudPhoneEventProtocol& handler) { handler.didReceivePushMessage(key, msg); });
}

} // namespace qel
