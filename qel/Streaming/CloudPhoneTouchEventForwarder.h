#pragma once

#include "VUDevodi/QJDeviceTouchDelegate.h"

#include <functional>

class QJDevice;

namespace qel {

// A stream's touch delegate: every touch call becomes one input action, handed to `send`
// (which runs it on the device and, when it leads a synchronised group, on the members).
class CloudPhoneTouchEventForwarder : public QJDeviceTouchDelegate {
public:
    using InputAction = std::function<void(QJDevice&)>;

    explicit CloudPhoneTouchEventForwarder(std::function<void(InputAction)> send);

    void touchBegin() override;
    void touchMove(const QList<QJTouchObc>& touches) override;
    void touchEnd() override;

private:
    std::function<void(InputAction)> send_;
};

} // namespace qel
