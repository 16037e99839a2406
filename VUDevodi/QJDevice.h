#pragma once

#include "VUDevodi/QJDeviceParamsObc.h"
#include "VUDevodi/QJDeviceTouchDelegate.h"
#include "VUDevodi/QJError.h"
#include "VUDevodi/QJImageObc.h"
#include "VUDevodi/QJMediaParamsObc.h"
#include "VUDevodi/QJRotationObc.h"
#include "VUDevodi/QJSizeObc.h"
#include "VUDevodi/QJTouchObc.h"
#include "VUDevodi/QJTransFileParamObc.h"
#include "VUDevodi/QJTransFileStatusObc.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QJDeviceAudioPlayer;
class QJDeviceDelegate;
class QJDeviceRealPlayDelegate;
class QJDeviceVideoDelegate;
class QJDeviceVideoView;

// One cloud phone, made by VUDevodi::createDevice. Every call is safe from any thread and
// returns at once; answers and events come later on SDK threads. Delegates are held weakly.
// Once close() or a delegate setter returns, the previous delegate is never called again
// (a call in flight on another thread is waited for), and a closed device calls no delegate.
// Completions are always called, also after close (then with an error).
class QJDevice : public QJDeviceTouchDelegate, public std::enable_shared_from_this<QJDevice> {
public:
    struct State;
    QJDevice(std::shared_ptr<QJDeviceParamsObc> config, std::weak_ptr<QJDeviceDelegate> delegate);
    ~QJDevice() override;
    QJDevice(const QJDevice&) = delete;
    QJDevice& operator=(const QJDevice&) = delete;

    // The very parameter object the device was created with.
    std::shared_ptr<QJDeviceParamsObc> config() const;

    // Real-time play into `render` (kept weakly; may be none when a video delegate takes the
    // frames); the result is 0, or -1 for a closed device.
    int startRealPlay(const QJMediaParamsObc& params, QJDeviceVideoView* render);
    void stopRealPlay();
    void close();
    void setAudioDelegate(const std::shared_ptr<QJDeviceAudioPlayer>& player);
    void setPlayDelegate(const std::shared_ptr<QJDeviceRealPlayDelegate>& delegate);
    // Receives the decoded frames of real-time play, besides (or instead of) `render`.
    void setVideoDelegate(const std::shared_ptr<QJDeviceVideoDelegate>& delegate);

    // Touch input.
    void touchBegin() override;
    void touchMove(const QList<QJTouchObc>& touches) override;
    void touchEnd() override;
    // key 1...14; state 0 press and release, 1 down, 2 up.
    void sendFunctionKey(int key, int state);
    void sendText(const QString& text);
    void sendClipdata(const QString& text);

    void refreshToken(const QString& token);
    void kickoutOther();
    QJRotationObc rotation() const;
    void switchVideoQuality(int bitrateKbps);
    void switchIme(int type, int custemIME);
    void mute(bool muted);
    void switchSystemLocale(const QString& locale);
    void shake();

    using ErrorCompletion = std::function<void(const std::optional<QJError>&)>;
    // Shell commands are recorded, never run on this machine.
    void sendAdbCommand(const QString& command, ErrorCompletion completion);
    // The same with the command's output (sendAdbCommand:result_completion:).
    void sendAdbCommandForResult(const QString& command,
        std::function<void(const std::optional<QJError>&, const std::optional<QString>&)> completion);
    using MapCompletion = std::function<void(const std::optional<QVariantMap>&, const std::optional<QJError>&)>;
    using TextCompletion = std::function<void(const std::optional<QString>&, const std::optional<QJError>&)>;
    void queryDiskDetail(MapCompletion completion);
    void getResourceDetail(MapCompletion completion);
    void getAppForStart(TextCompletion completion);
    void getAppForUninstall(TextCompletion completion);
    void transferWithUrl(const QString& url, ErrorCompletion completion);
    void installWithUrl(const QString& url, ErrorCompletion completion);

    // format 0 JPEG, 1 WebP, 2 PNG; quality 0...100 (other values: the encoder's default).
    void getPreview(const QJSizeObc& size, int quality, int format,
        std::function<void(const std::shared_ptr<QJImageObc>&, const std::optional<QJError>&)> completion);
    void transferFileEx(const QJTransFileParamObc& params, ErrorCompletion completion);
    void queryTransFileTask(const QString& taskID,
        std::function<void(const std::optional<QJTransFileStatusObc>&, const std::optional<QJError>&)> completion);

    State& state() const { return *d_; }

private:
    std::unique_ptr<State> d_;
};
