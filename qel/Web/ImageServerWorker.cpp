#include "qel/Web/ImageServerWorker.h"

#include "qel/Web/LocalImageServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace qel {

namespace {

constexpr int listenBacklog = 1024;
constexpr qint64 maximumRequestBytes = 65536;

} // namespace

ImageServerWorker::ImageServerWorker(LocalImageServer& server, int idleTimeoutMs)
    : server_(server)
    , idleTimeoutMs_(idleTimeoutMs)
{
}

bool ImageServerWorker::listen(quint16 port, quint16* bound, QString* error)
{
    close();
    auto* v4 = new QTcpServer(this);
    v4->setListenBacklogSize(listenBacklog);
    v4->setMaxPendingConnections(listenBacklog);
    if (!v4->listen(QHostAddress::LocalHost, port)) {
        *error = v4->errorString();
        delete v4;
        return false;
    }
    v4_ = v4;
    *bound = v4->serverPort();
    connect(v4, &QTcpServer::newConnection, this, [this, v4] { accept(v4); });

    auto* v6 = new QTcpServer(this);
    v6->setListenBacklogSize(listenBacklog);
    v6->setMaxPendingConnections(listenBacklog);
    if (v6->listen(QHostAddress::LocalHostIPv6, *bound)) {
        v6_ = v6;
        connect(v6, &QTcpServer::newConnection, this, [this, v6] { accept(v6); });
    } else {
        delete v6;
    }
    return true;
}

void ImageServerWorker::close()
{
    for (QTcpServer* listener : { v4_.data(), v6_.data() }) {
        if (listener) {
            listener->close();
            listener->deleteLater();
        }
    }
    v4_.clear();
    v6_.clear();
}

void ImageServerWorker::accept(QTcpServer* listener)
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        // Closed when silent for too long, whether it never sent a request or never reads its answer.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        idle->start(idleTimeoutMs_);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::bytesWritten, idle, [idle, this] { idle->start(idleTimeoutMs_); });
        // One request per connection: its head is gathered across reads (the peer checks need
        // every header line), then one answer follows. A head that never ends is answered at the cap.
        auto answered = std::make_shared<bool>(false);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, idle, answered, head] {
            if (*answered) {
                socket->readAll();
                return;
            }
            head->append(socket->read(maximumRequestBytes - head->size()));
            if (!head->contains("\r\n\r\n") && head->size() < maximumRequestBytes)
                return;
            *answered = true;
            idle->start(idleTimeoutMs_);
            socket->write(server_.respond(*head));
            head->clear();
            // Graceful: the answer is written out before the connection closes.
            socket->disconnectFromHost();
        });
    }
}

} // namespace qel

#include "moc_ImageServerWorker.cpp"
