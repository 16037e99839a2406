#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>

namespace qel {

class LocalImageServer;

// The listeners and connections of LocalImageServer; lives on the server's thread.
class ImageServerWorker : public QObject {
    Q_OBJECT
public:
    ImageServerWorker(LocalImageServer& server, int idleTimeoutMs);

    // Listens on 127.0.0.1 (and ::1 where it can); false when the port cannot be had.
    bool listen(quint16 port, quint16* bound, QString* error);
    void close();

private:
    QTcpServer* makeListener();

    LocalImageServer& server_;
    int idleTimeoutMs_;
    QPointer<QTcpServer> v4_;
    QPointer<QTcpServer> v6_;
};

} // namespace qel
