/*
 * Gives the callbacks of both delegate classes empty bodies, so that a subclass overrides only the
 * events it wants. State::deliver and State::deliverPlay make these calls with callbackMutex held,
 * so an override that blocks also holds up a close() on another thread.
 */
#include "VUDevodi/QJDeviceDelegate.h"
#include "VUDevodi/QJDeviceRealPlayDelegate.h"

void QJDeviceDelegate::onKickout(const std::shared_ptr<QJDevice>&, long long) { }
// The simulated connection sends this first and then onScreenSize.
void QJDeviceDelegate::onReady(const std::shared_ptr<QJDevice>&) { }
void QJDeviceDelegate::onError(const std::shared_ptr<QJDevice>&, const std::optional<QJError>&) { }
void QJDeviceDelegate::onExceptionStatus(const std::shared_ptr<QJDevice>&, long long, const std::optional<QString>&) { }
void QJDeviceDelegate::onScreenSize(const std::shared_ptr<QJDevice>&, const std::optional<QJSizeObc>&) { }
void QJDeviceDelegate::onRotation(const std::shared_ptr<QJDevice>&, QJRotationObc) { }
void QJDeviceDelegate::onIMEStatus(const std::shared_ptr<QJDevice>&, const std::optional<QVariantMap>&) { }
void QJDeviceDelegate::onClipData(const std::shared_ptr<QJDevice>&, const std::optional<QString>&) { }
void QJDeviceDelegate::onPushMsg(const std::shared_ptr<QJDevice>&, const std::optional<QString>&) { }

// Through deliverPlay, stream events arrive only while the play they were queued for is still
// running; those of an earlier generation are dropped.
void QJDeviceRealPlayDelegate::onRealPlayReady(const std::shared_ptr<QJDevice>&) { }
void QJDeviceRealPlayDelegate::onRealPlayStreamTimeout(const std::shared_ptr<QJDevice>&) { }
void QJDeviceRealPlayDelegate::onRealPlayNoOpTimeout(const std::shared_ptr<QJDevice>&) { }
void QJDeviceRealPlayDelegate::onRealPlayNetStat(const std::shared_ptr<QJDevice>&, const std::optional<QVariantMap>&) {
}
void QJDeviceRealPlayDelegate::onRealPlayError(const std::shared_ptr<QJDevice>&, const std::optional<QJError>&) { }
void QJDeviceRealPlayDelegate::onRealPlayExceptionStatus(
    const std::shared_ptr<QJDevice>&, long long, const std::optional<QString>&)
{
}
void QJDeviceRealPlayDelegate::onRealPlayNetworkStuck(const std::shared_ptr<QJDevice>&) { }
