#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace qel {

// One client runs per user: two would each rewrite the settings from their own memory, take an
// image-server port and install the web content. The first start holds a lock in the user's
// runtime folder and listens on a local socket beside it; a later start asks the running client
// through the socket to bring its main window forward, and ends. The lock and socket that a
// crashed client leaves behind are taken over by the next start. Main thread only.
class RunningInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        claimed, // this is the running client now
        handedOver, // the running client answered: this start ends
        unanswered, // a client holds the lock but does not answer
    };
    static constexpr int answerTimeoutMs = 5000;

    // `folder`: the user's runtime folder (Paths::runtime()).
    explicit RunningInstance(const QString& folder, QObject* parent = nullptr);
    ~RunningInstance() override;

    Claim claim();
    // Runs when a later start asks for the main window.
    void setActivationHandler(std::function<void()> handler) { activationHandler_ = std::move(handler); }

    const QString& socketPath() const { return socketPath_; }

private:
    bool askRunningClient() const;
    void answer();

    QString socketPath_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> activationHandler_;
};

} // namespace qel
