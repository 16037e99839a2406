#pragma once

namespace qel {

class CloudPhoneCommunicator;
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

    static StreamWindowServices shared();
};

} // namespace qel
