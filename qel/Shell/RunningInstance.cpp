/*
 * Decides at start whether this process becomes the running client or hands over to one that
 * already is. claim() tries the lock: the holder goes on to listen on the socket, while a later
 * start sends a request there and waits for the answer. On the listening side, answer() runs the
 * activation handler and replies.
 */
#include "qel/Shell/RunningInstance.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace qel {

namespace {

// Both sides compare these bytes exactly, so a change here breaks the exchange with a client still
// running the former text.
const QByteArray activateRequest = "activate\n";
const QByteArray activatedAnswer = "ok\n";
constexpr int retryIntervalMs = 100;

QString instancePath(const QString& folder, const char* suffix)
{
    return QDir(folder).filePath(QLatin1String(BuildValues::bundleIdentifier) + QLatin1String(suffix));
}

} // namespace

RunningInstance::RunningInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , socketPath_(instancePath(folder, ".instance"))
    , lock_(instancePath(folder, ".lock"))
{
    // Stale only when its process is gone, however old it is.
    lock_.setStaleLockTime(0);
}

RunningInstance::~RunningInstance() = default;

RunningInstance::Claim RunningInstance::claim()
{
    // Does not wait for the lock. Only a lock held elsewhere leads into this branch; other errors,
    // such as a folder that cannot be written, let the start go on with a warning.
    if (!lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError) {
        // The running client may still be starting its listener.
        QElapsedTimer waited;
        waited.start();
        // Asks at least once. The time is checked only between tries, so a slow last try can run
        // past the limit.
        do {
            if (askRunningClient()) {
                Diagnostics::line(QStringLiteral("✅ 客户端已在运行，已切换到它"));
                return Claim::handedOver;
            }
            QThread::msleep(retryIntervalMs);
        } while (waited.elapsed() < answerTimeoutMs);
        Diagnostics::line(QStringLiteral("❌ 已有客户端在运行，但它没有应答"));
        return Claim::unanswered;
    }
    if (!lock_.isLocked())
        Diagnostics::line(QStringLiteral("⚠️ 无法确认是否已有客户端在运行"));
    // A socket left by a crashed client would refuse the listener.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    // Takes effect only if set before listen(); it limits the socket to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &RunningInstance::answer);
    if (!server_->listen(socketPath_))
        Diagnostics::line(QStringLiteral("⚠️ 无法接收重复启动的请求: ") + server_->errorString());
    // Claimed even when listening failed: the client runs, but later starts get no answer.
    return Claim::claimed;
}

bool RunningInstance::askRunningClient() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(retryIntervalMs * 5))
        return false;
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return false;
    QByteArray answer;
    // The answer may arrive in pieces, so reading goes on until three bytes are there or a wait
    // fails.
    while (answer.size() < activatedAnswer.size() && socket.waitForReadyRead(answerTimeoutMs))
        answer += socket.readAll();
    return answer == activatedAnswer;
}

void RunningInstance::answer()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short request; anything else ends the conversation.
            if (socket->bytesAvailable() < activateRequest.size())
                return;
            const bool asked = socket->read(activateRequest.size()) == activateRequest;
            if (asked && activationHandler_)
                activationHandler_();
            if (asked)
                socket->write(activatedAnswer);
            // Closes only after the pending answer has been written.
            socket->disconnectFromServer();
        });
    }
}

} // namespace qel
