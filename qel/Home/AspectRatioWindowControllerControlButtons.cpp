/*
 * Creates the window's two button bars and carries out their clicks. Phone keys go through
 * sendControlKey to the communicator, while rotation and the key-mapping panel are handled within
 * the window. Apart from the delay button, each click first checks that this window's device is
 * the active one. A snapshot passes from the communicator's callback to the main queue, then to
 * the image saver, and ends with the file revealed or an error sheet.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/ControlButtonBars.h"
#include "qel/Home/ImageSaveManager.h"
#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace qel {

namespace {

using TouchName = CloudPhoneCommunicator::DeviceTouchName;

QString describe(const CloudPhoneCommunicator::SnapshotInfo& info)
{
    return QStringLiteral("SnapshotInfo(options:%1, bytes:%2, rotation:%3, deviceOrientation:%4)")
        .arg(info.options.description())
        .arg(info.data ? QString::number(info.data->size()) : QStringLiteral("nil"))
        .arg(info.rotation)
        .arg(info.deviceOrientation);
}

} // namespace

void AspectRatioWindowController::setupControlButtons()
{
    controlButtons_ = std::make_unique<ControlButtonBars>(*this, bottomButtonsContainer_, rightButtonsContainer_);
    controlButtons_->setupControlButtons();
}

void AspectRatioWindowController::layoutButtonContainers()
{
    // Needs the bars from setupControlButtons, which must have run before.
    controlButtons_->layoutButtonContainers(
        ControlButtonTable::defaultBottomButtons(), ControlButtonTable::defaultRightButtons());
}

bool AspectRatioWindowController::isActiveDeviceWindow() const
{
    return services_.activeManager->isActive(deviceID_);
}

void AspectRatioWindowController::sendControlKey(TouchName key)
{
    if (!isActiveDeviceWindow())
        return;
    // One call sends both press and release, so a click leaves no key held on the phone.
    services_.communicator->sendTouchEvent(key, CloudPhoneCommunicator::DeviceTouchEvent::downAndUp, deviceKey());
}

void AspectRatioWindowController::backBtnClick()
{
    sendControlKey(TouchName::back);
}

void AspectRatioWindowController::homeBtnClick()
{
    sendControlKey(TouchName::home);
}

void AspectRatioWindowController::switchBtnClick()
{
    sendControlKey(TouchName::overview);
}

void AspectRatioWindowController::volumeUpBtnClick()
{
    sendControlKey(TouchName::volumeUp);
}

void AspectRatioWindowController::volumeDownBtnClick()
{
    sendControlKey(TouchName::volumeDown);
}

// The network-delay button only shows the delay.
void AspectRatioWindowController::pingBtnClick() { }

void AspectRatioWindowController::rotationBtnClick()
{
    if (!isActiveDeviceWindow())
        return;
    // The window turns and refits; the phone itself is not told.
    const bool landscape = viewModel_.isLandscape;
    // Toggles between two states: a portrait window becomes landscape at 90 degrees, and a
    // landscape one returns to portrait at 0.
    setRotation(!landscape, true, landscape ? 0 : 90);
}

void AspectRatioWindowController::snapshotBtnClick()
{
    if (!isActiveDeviceWindow())
        return;
    QPointer<AspectRatioWindowController> weak(this);
    // The format has to stay WebP, because saveSnapshot hands the bytes to saveWebPImage.
    const CloudPhoneCommunicator::SnapshotOptions options { QSizeF(720, 1280), 100,
        CloudPhoneCommunicator::SnapshotOptions::ImageFormat::webP };
    services_.communicator->captureSnapshot(deviceKey(), options,
        [weak](const std::optional<CloudPhoneCommunicator::SnapshotInfo>& info, const QString& deviceID,
            const std::optional<Error>& error) {
            // The callback's arguments are references, so they are copied to outlive it. The weak
            // pointer is tested only on the main queue, the thread that the controller lives on,
            // and a snapshot arriving after the window is gone is dropped.
            MainQueue::async([weak, info, deviceID, error] {
                if (error)
                    return;
                Diagnostics::line(QStringLiteral("预览图： deviceID：%1 image:%2")
                                      .arg(deviceID, info ? describe(*info) : QStringLiteral("nil")));
                if (!info || !info->data || !weak)
                    return;
                weak->saveSnapshot(*info->data);
            });
        });
}

void AspectRatioWindowController::saveSnapshot(const QByteArray& data)
{
    // The callback captures these two and not the controller, so a save can finish after the
    // window has closed: the file is still revealed, while a failure then has no window to show
    // its sheet on.
    const auto reveal = services_.revealFile;
    QPointer<QMainWindow> window(window_.get());
    ImageSaveManager::shared().saveWebPImage(data, QString::number(deviceID_) + QStringLiteral("截图"),
        [reveal, window](const ImageSaveManager::SaveResult& result) {
            // The save has printed its outcome; a failure is also the user's to see.
            if (const auto* error = std::get_if<Error>(&result)) {
                if (window)
                    showSnapshotFailure(window, *error);
                return;
            }
            const QString& path = std::get<QString>(result);
            Diagnostics::line(QStringLiteral("✅ 保存成功: ") + path);
            if (reveal)
                reveal(path);
        });
}

void AspectRatioWindowController::showSnapshotFailure(QWidget* window, const Error& error)
{
    const QString title = QStringLiteral("截图保存失败");
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window);
    box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box->setInformativeText(error.localizedDescription());
    // open() returns at once, so the box lives on the heap and deletes itself when dismissed; if
    // the window goes first, it takes the box with it as its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void AspectRatioWindowController::keyboardMappingBtnClick()
{
    if (!isActiveDeviceWindow())
        return;
    // Read before the toggle, because the game is matched only when the click opens the panel, not
    // when it closes it.
    const bool wasOpen = isKeyMappingPanelVisible();
    setKeyMappingPanelVisible(!wasOpen);
    if (!wasOpen)
        matchCurrentGame();
}

} // namespace qel
