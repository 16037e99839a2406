#pragma once

#include "qel/Web/Web2NativeMessageRoutes.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace qel {

class CloudPhoneCommunicator;
class Native2WebMessageSender;

// "batch-request-install" and "query-transfile-task": cloud phones download (and install) a
// file from an address, and report a transfer's progress. Talks to the SDK devices directly.
// Main thread; replies made in SDK completions are sent from the main queue. The collaborators
// outlive the handler; replies still pending when it goes away are dropped.
class InstallMessageHandler : public RoutedWeb2NativeMessageHandler<InstallMessageHandler> {
public:
    InstallMessageHandler(CloudPhoneCommunicator& communicator, Native2WebMessageSender& sender);

    static const Web2NativeMessageRoutes<InstallMessageHandler>& routes();

private:
    void batchRequestInstall(const Web2NativeMessage& message);
    void install(const QJsonObject& entry);
    void queryTransfileTask(const Web2NativeMessage& message);
    // Where SDK completions send their replies. Copied into them, so that they never touch the
    // handler: safe from any thread, it sends from the main queue and only while the handler
    // lives (its token is checked there, where the handler is destroyed).
    struct Replies {
        std::weak_ptr<const bool> alive;
        Native2WebMessageSender* sender;
        void send(const QString& type, const QJsonObject& data) const;
    };
    Replies replies() const { return { alive_, &sender_ }; }

    CloudPhoneCommunicator& communicator_;
    Native2WebMessageSender& sender_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace qel
