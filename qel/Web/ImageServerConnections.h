#pragma once

#include "qel/Web/ImageServerHttp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <functional>

class QSocketNotifier;
class QTimer;

namespace qel {

// The accepted connections of one listener of the image server, driven on their descriptors
// directly: a peer may finish sending (half-close) before its head is complete and must still
// be answered, while QTcpSocket closes the whole connection as soon as it reads the end of the
// stream. One request, one answer per connection. All of them wait in one epoll descriptor,
// which is the only one the thread's event loop watches for them, and one timer closes those
// that stay silent too long; a connection itself is a few fields. Ending closes them all.
class ImageServerConnections : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<imageserver::Answer(const QByteArray& head)>;

    ImageServerConnections(int idleTimeoutMs, Responder responder, QObject* parent);
    ~ImageServerConnections() override;

    // Takes the connected descriptor over.
    void adopt(int descriptor);

private:
    struct Connection {
        QByteArray head;
        imageserver::Answer answer;
        qsizetype sent = 0; // of the answer's head and body together
        qint64 lastActivityMs = 0;
        bool reading = true;
        bool writing = false; // waiting until the descriptor takes more
        bool answered = false;
        bool done = false; // the whole answer went out
    };

    void ready();
    void readable(int descriptor);
    void writable(int descriptor);
    void answer(int descriptor);
    void watch(int descriptor, const Connection& connection);
    void finish(int descriptor);
    void closeSilent();

    int idleTimeoutMs_;
    Responder responder_;
    int epoll_;
    QSocketNotifier* notifier_;
    QTimer* idle_;
    QElapsedTimer clock_;
    QHash<int, Connection> connections_;
};

} // namespace qel
