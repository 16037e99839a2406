#include "qel/Web/ImageServerWorker.h"

#include "qel/Web/ImageServerConnection.h"
#include "qel/Web/LocalImageServer.h"

namespace qel {

namespace {

constexpr int listenBacklog = 1024;

// Hands each accepted descriptor over as it is, without a QTcpSocket around it, together with
// the listener: its connections belong to it and end when it is closed.
class DescriptorListener : public QTcpServer {
public:
    using Accepted = std::function<void(qintptr descriptor, QTcpServer* listener)>;

    DescriptorListener(Accepted accepted, QObject* parent)
        : QTcpServer(parent)
        , accepted_(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { accepted_(descriptor, this); }

private:
    Accepted accepted_;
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
            listener->deleteLater();
        }
    }
    v4_.clear();
    v6_.clear();
}

QTcpServer* ImageServerWorker::makeListener()
{
    auto* listener = new DescriptorListener(
        [this](qintptr descriptor, QTcpServer* listener) {
            new ImageServerConnection(
                int(descriptor), idleTimeoutMs_, [this](const QByteArray& head) { return server_.respond(head); },
                listener);
        },
        this);
    listener->setListenBacklogSize(listenBacklog);
    return listener;
}

} // namespace qel

#include "moc_ImageServerWorker.cpp"
