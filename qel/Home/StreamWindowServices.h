#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace qel {

class CloudPhoneCommunicator;
class KeyMappingConfigManager;
class KeyMappingDialogPresenter;
class NotificationCenter;
class Native2WebMessageSender;
class SentryService;
class SettingsManager;
class WindowActiveManager;

// What a stream window and the window registry work with. Tests pass their own instances;
// shared() wires the process-wide ones.
struct StreamWindowServices {
    CloudPhoneCommunicator* communicator = nullptr;
    SettingsManager* settings = nullptr;
    NotificationCenter* notifications = nullptr;
    WindowActiveManager* activeManager = nullptr;
    SentryService* sentry = nullptr;
    Native2WebMessageSender* sender = nullptr;
    // Shows a saved file in the desktop's file manager; none: nothing is shown.
    std::function<void(const QString& path)> revealFile = {};
    // The key-mapping plan store; none: the process-wide one.
    KeyMappingConfigManager* keyMappingStore = nullptr;
    // The key-mapping editor's dialogs; none: modal dialogs over the stream window.
    std::shared_ptr<KeyMappingDialogPresenter> keyMappingDialogs = {};

    static StreamWindowServices shared();
};

} // namespace qel
