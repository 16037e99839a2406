/*
 * Keeps finished HTTP answers for images in a locked cache and serves them from a thread of its
 * own. start() and stop() pass their socket work to the worker through that thread's event queue,
 * while storeImage() fills the cache straight from the caller's thread. The worker calls back into
 * respond(), which reads the cache under the same lock. Port and started flag are atomics because
 * several threads use them.
 */
#include "qel/Web/LocalImageServer.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Web/ImageServerWorker.h"

#include <QThread>

namespace qel {

namespace {

QList<quint16> standardPorts()
{
    QList<quint16> ports;
    for (quint16 port = 9990; port <= 10000; ++port)
        ports.append(port);
    return ports;
}

} // namespace

LocalImageServer::LocalImageServer()
    : LocalImageServer(Configuration {})
{
}

// settings_ is initialised from configuration_, not from the moved-from parameter, so
// configuration_ must stay declared before it.
LocalImageServer::LocalImageServer(Configuration configuration)
    : configuration_(std::move(configuration))
    , settings_(configuration_.settings ? *configuration_.settings : SettingsManager::shared())
{
    if (configuration_.defaultPorts.isEmpty())
        configuration_.defaultPorts = standardPorts();
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("com.qel.imageserver"));
    worker_ = new ImageServerWorker(*this, configuration_.idleTimeoutMs);
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

LocalImageServer::~LocalImageServer()
{
    // The worker refers to this object, so its sockets are closed and the thread has ended before
    // the members go. The blocking call would deadlock if made from the server's thread.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->close(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

LocalImageServer& LocalImageServer::shared()
{
    // Kept for the whole process; stop() ends its work at termination.
    static auto* instance = new LocalImageServer();
    return *instance;
}

// With 9995 saved and the standard ports, the result is 9995, 9990 to 9994, then 9996 to 10000:
// still eleven entries, as the saved port is not tried twice.
QList<quint16> LocalImageServer::candidatePorts(std::optional<quint16> saved, const QList<quint16>& defaults)
{
    QList<quint16> ports;
    if (saved)
        ports.append(*saved);
    for (quint16 port : defaults) {
        if (!ports.contains(port))
            ports.append(port);
    }
    return ports;
}

void LocalImageServer::start(std::function<void()> completion)
{
    // The exchange lets one of several simultaneous callers through; the others return without
    // waiting for its listeners.
    if (started_.exchange(true)) {
        if (completion)
            completion();
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [this, completion = std::move(completion)] { startOnServerThread(completion); }, Qt::QueuedConnection);
}

void LocalImageServer::startOnServerThread(const std::function<void()>& completion)
{
    const auto saved = imageserver::parseSavedPort(settings_.string(SettingKey::screenshotHttpPort));
    for (quint16 candidate : candidatePorts(saved, configuration_.defaultPorts)) {
        // When every candidate fails, port() keeps reporting the last one tried.
        port_ = candidate;
        quint16 bound = 0;
        QString error;
        if (!worker_->listen(candidate, &bound, &error)) {
            Diagnostics::line(
                QStringLiteral("❌ 端口 %1 启动失败: %2，切换端口").arg(QString::number(candidate), error));
            continue;
        }
        port_ = bound;
        // Saving the bound port puts it first in line at the next start.
        settings_.set(QString::number(bound), SettingKey::screenshotHttpPort);
        Diagnostics::line(QStringLiteral("✅ 本地图片服务器已启动: http://127.0.0.1:%1").arg(bound));
        if (completion)
            completion();
        return;
    }
    Diagnostics::line(QStringLiteral("❌ 未找到可用的本地图片端口"));
    // Clearing the flag lets a later start() try all the ports again.
    started_ = false;
    if (completion)
        completion();
}

void LocalImageServer::stop()
{
    // Waits for the worker, so a start queued earlier has run by then and its listeners are closed
    // too. Must not be called on the server's thread, which would wait for itself.
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->close(); }, Qt::BlockingQueuedConnection);
    started_ = false;
    {
        std::lock_guard lock(cacheLock_);
        imageCache_.clear();
    }
    Diagnostics::line(QStringLiteral("⚠️ 服务器已停止，缓存已清空"));
}

QString LocalImageServer::storeImage(const QByteArray& image, const QString& id)
{
    // Made before the lock is taken, so requests wait only for the insertion. An id already in the
    // cache gets the new image.
    imageserver::Answer answer = imageserver::imageResponse(image);
    {
        std::lock_guard lock(cacheLock_);
        imageCache_.insert(id, std::move(answer));
    }
    const QString link
        = QStringLiteral("http://127.0.0.1:%1/screenshot?deviceId=%2").arg(QString::number(port_.load()), id);
    Diagnostics::line(QStringLiteral("✅ 图片已存储，本地链接: ") + link);
    return link;
}

imageserver::Answer LocalImageServer::respond(const QByteArray& request) const
{
    imageserver::Cache cache;
    cache.image = [this](const QString& id) -> std::optional<imageserver::Answer> {
        std::lock_guard lock(cacheLock_);
        const auto found = imageCache_.constFind(id);
        if (found == imageCache_.constEnd())
            return std::nullopt;
        // Returns a copy that shares the bytes, so the answer stays valid if stop() clears the
        // cache while it is being sent.
        return *found;
    };
    cache.countAndBytes = [this] {
        std::lock_guard lock(cacheLock_);
        qint64 bytes = 0;
        for (const imageserver::Answer& image : imageCache_)
            bytes += image.body.size();
        return std::pair<int, qint64>(static_cast<int>(imageCache_.size()), bytes);
    };
    return imageserver::respond(request, port_.load(), cache);
}

} // namespace qel
