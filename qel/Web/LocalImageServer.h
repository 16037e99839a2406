#pragma once

#include "qel/Web/ImageServerHttp.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace qel {

class SettingsManager;
class ImageServerWorker;

// Serves device previews to the web interface over HTTP on the loopback interface,
// one request per connection, from a thread of its own.
class LocalImageServer {
public:
    struct Configuration {
        SettingsManager* settings = nullptr; // null: the shared settings store
        QList<quint16> defaultPorts; // empty: 9990 to 10000
        int idleTimeoutMs = 10000; // a connection that stays silent this long is closed
    };

    LocalImageServer();
    explicit LocalImageServer(Configuration configuration);
    ~LocalImageServer();
    LocalImageServer(const LocalImageServer&) = delete;
    LocalImageServer& operator=(const LocalImageServer&) = delete;
    static LocalImageServer& shared();

    // Listens on the saved port, else the first default port that works. The completion
    // (on the server's thread, or at once when already started) says only that the start ended.
    void start(std::function<void()> completion = {});
    void stop();
    // Caches the image under the id and returns its loopback address; any thread.
    QString storeImage(const QByteArray& image, const QString& id);

    quint16 port() const { return port_.load(); }

    // The candidate ports: the saved one first, then the defaults, without repeats.
    static QList<quint16> candidatePorts(std::optional<quint16> saved, const QList<quint16>& defaults);

private:
    friend class ImageServerWorker;
    void startOnServerThread(const std::function<void()>& completion);
    imageserver::Answer respond(const QByteArray& request) const;

    Configuration configuration_;
    SettingsManager& settings_;
    std::atomic<quint16> port_ { 9990 };
    std::atomic<bool> started_ { false };
    QThread* thread_ = nullptr;
    ImageServerWorker* worker_ = nullptr;

    mutable std::mutex cacheLock_;
    // Each preview's answer, made once when it is stored.
    QHash<QString, imageserver::Answer> imageCache_;
};

} // namespace qel
