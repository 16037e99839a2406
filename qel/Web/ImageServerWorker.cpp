/*
 * Opens and closes the loopback listeners on the thread the worker lives on, since each listener
 * is the worker's child and must share its thread. Accepted connections go to the listener's
 * ImageServerConnections, whose responder leads back to LocalImageServer::respond(). IPv4 decides
 * whether listen() succeeds; IPv6 is an extra on the same port.
 */
#include "qel/Web/ImageServerWorker.h"

#include "qel/Web/ImageServerConnections.h"
#include "qel/Web/LocalImageServer.h"

namespace qel {

namespace {

constexpr int listenBacklog = 1024;

// Hands each accepted descriptor over as it is, without a QTcpSocket around it, to its
// connections: they belong to the listener and end when it is closed.
class DescriptorListener : public QTcpServer {
public:
    DescriptorListener(int idleTimeoutMs, ImageServerConnections::Responder responder, QObject* parent)
        : QTcpServer(parent)
        , connections_(new ImageServerConnections(idleTimeoutMs, std::move(responder), this))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { connections_->adopt(int(descriptor)); }

private:
    ImageServerConnections* connections_;
};

} // namespace

ImageServerWorker::ImageServerWorker(LocalImageServer& server, int idleTimeoutMs)
    : server_(server)
    , idleTimeoutMs_(idleTimeoutMs)
{
}

bool ImageServerWorker::listen(quint16 port, quint16* bound, QString* error)
{
    close();
    auto* v4 = makeListener();
    if (!v4->listen(QHostAddress::LocalHost, port)) {
        *error = v4->errorString();
        delete v4;
        return false;
    }
    // Port 0 lets the system choose, so the number is read back from the socket for the caller and
    // for the IPv6 listener.
    v4_ = v4;
    *bound = v4->serverPort();

    auto* v6 = makeListener();
    if (v6->listen(QHostAddress::LocalHostIPv6, *bound))
        v6_ = v6;
    else
        delete v6;
    return true;
}

void ImageServerWorker::close()
{
    for (QTcpServer* listener : { v4_.data(), v6_.data() }) {
        if (listener) {
            listener->close();
            // The object lives on until the event loop deletes it, so the pointers are cleared
            // below instead of being left to turn null by themselves.
            listener->deleteLater();
        }
    }
    v4_.clear();
    v6_.clear();
}

QTcpServer* ImageServerWorker::makeListener()
{
    auto* listener = new DescriptorListener(
        idleTimeoutMs_, [this](const QByteArray& head) { return server_.respond(head); }, this);
    listener->setListenBacklogSize(listenBacklog);
    return listener;
}

} // namespace qel

#include "moc_ImageServerWorker.cpp"
