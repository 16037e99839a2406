#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;
class QTimer;

namespace qel {

// One accepted connection of the image server, driven on its descriptor directly: a peer
// may finish sending (half-close) before its head is complete and must still be answered,
// while QTcpSocket closes the whole connection as soon as it reads the end of the stream.
// One request, one answer; the connection deletes itself when it is done.
class ImageServerConnection : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<QByteArray(const QByteArray& head)>;

    // Takes the connected descriptor over.
    ImageServerConnection(int descriptor, int idleTimeoutMs, Responder responder, QObject* parent);
    ~ImageServerConnection() override;

private:
    void readable();
    void writable();
    void answer();
    void finish();

    int descriptor_;
    int idleTimeoutMs_;
    Responder responder_;
    QSocketNotifier* reader_;
    QSocketNotifier* writer_;
    QTimer* idle_;
    QByteArray head_;
    QByteArray pending_;
    bool answered_ = false;
    bool sent_ = false;
};

} // namespace qel
