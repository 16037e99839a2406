/*
 * Gives the video area the keyboard and a text input adapter, which receives this controller and
 * can reach the device through it. Becoming the key window runs activateInputContext; the send and
 * copy methods then forward text and keys to the communicator under deviceKey().
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/DesktopPasteboard.h"
#include "qel/Home/StreamTextInputAdapter.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace qel {

// The video area takes the keyboard whenever the window is key; its text input is made on
// first use and dropped when the window closes.
void AspectRatioWindowController::activateInputContext()
{
    if (!mainView_)
        return;
    // Later activations keep the adapter and only move the focus.
    if (!textInput_) {
        textInput_ = new StreamTextInputAdapter(mainView_, deviceID_, *this);
        Diagnostics::line(QStringLiteral("✅ 创建了 NSTextInputContext"));
    }
    mainView_->setFocus(Qt::ActiveWindowFocusReason);
}

void AspectRatioWindowController::releaseInputContext()
{
    if (!textInput_)
        return;
    // The widgets share one input method, so it is reset only while the video area has the focus;
    // otherwise text being composed elsewhere could be lost.
    if (mainView_ && mainView_->hasFocus())
        QGuiApplication::inputMethod()->reset();
    delete textInput_;
}

const StreamTextInputAdapter* AspectRatioWindowController::textInput() const
{
    return textInput_;
}

void AspectRatioWindowController::copyToSystemPasteboard(const QString& text)
{
    DesktopPasteboard::copyToSystemPasteboard(text);
}

bool AspectRatioWindowController::isActiveStreamWindow() const
{
    return services_.activeManager->isActive(deviceID_);
}

void AspectRatioWindowController::sendText(const QString& text)
{
    services_.communicator->sendText(text, deviceKey());
}

void AspectRatioWindowController::sendFunctionKey(StreamFunctionKey key)
{
    // One call covers both press and release, so no separate key-up follows.
    services_.communicator->sendTouchEvent(key, CloudPhoneCommunicator::DeviceTouchEvent::downAndUp, deviceKey());
}

void AspectRatioWindowController::copyToDevicePasteboard(const QString& text)
{
    services_.communicator->copyTextToPasteboard(text, deviceKey());
}

void AspectRatioWindowController::releaseKeyMappingInput()
{
    releaseHeldKeyMappingInput();
}

} // namespace qel
