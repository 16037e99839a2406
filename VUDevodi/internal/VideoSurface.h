#pragma once

#include <QImage>
#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>

class QJDeviceVideoView;

// What a QJDeviceVideoView shares with the stream that draws into it: the latest frame, the
// first-frame block and the frame rates. The stream holds it, so it outlives the view.
struct VideoSurface {
    std::mutex mutex;
    QImage frame;
    QJDeviceVideoView* view = nullptr; // cleared by the view's destructor
    bool updatePending = false;

    // Held while the first-frame block runs, so that clearing it waits for a call in flight.
    std::recursive_mutex blockMutex;
    std::function<void()> onFirstVideoFrame;

    std::atomic<int> fps { 0 };
    std::atomic<int> netFps { 0 };

    // Called on the render thread.
    void present(const QImage& image);
    void firstFrame();
};
