#include "qel/Web/ImageServerConnections.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qel {

namespace {

constexpr qsizetype maximumRequestBytes = 65536;
constexpr int eventsPerWait = 256;

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

ImageServerConnections::ImageServerConnections(int idleTimeoutMs, Responder responder, QObject* parent)
    : QObject(parent)
    , idleTimeoutMs_(idleTimeoutMs)
    , responder_(std::move(responder))
    , epoll_(::epoll_create1(EPOLL_CLOEXEC))
    , notifier_(new QSocketNotifier(epoll_, QSocketNotifier::Read, this))
    , idle_(new QTimer(this))
{
    clock_.start();
    connect(notifier_, &QSocketNotifier::activated, this, &ImageServerConnections::ready);
    // Closed when silent for too long, whether it never sent a request or never reads its
    // answer: every byte that moves either way starts the time again. Looked at a few times
    // within the time-out, and only while there are connections.
    idle_->setInterval(std::max(idleTimeoutMs_ / 8, 10));
    connect(idle_, &QTimer::timeout, this, &ImageServerConnections::closeSilent);
}

ImageServerConnections::~ImageServerConnections()
{
    notifier_->setEnabled(false);
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it)
        ::close(it.key());
    ::close(epoll_);
}

void ImageServerConnections::adopt(int descriptor)
{
    ::fcntl(descriptor, F_SETFL, O_NONBLOCK);
    Connection& connection = connections_[descriptor];
    connection.lastActivityMs = clock_.elapsed();
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = descriptor;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event);
    // Read only once the loop comes back: answering here would let clients that reconnect at
    // once keep the listener accepting, while the connections already answered wait for
    // their end.
    if (!idle_->isActive())
        idle_->start();
}

void ImageServerConnections::ready()
{
    epoll_event events[eventsPerWait];
    const int count = ::epoll_wait(epoll_, events, eventsPerWait, 0);
    for (int i = 0; i < count; ++i) {
        const int descriptor = events[i].data.fd;
        const auto found = connections_.constFind(descriptor);
        if (found == connections_.constEnd())
            continue;
        if (found->writing && (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            writable(descriptor);
        else if (found->reading)
            readable(descriptor);
        else if (events[i].events & (EPOLLERR | EPOLLHUP))
            finish(descriptor);
    }
}

void ImageServerConnections::readable(int descriptor)
{
    char buffer[16384];
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got < 0) {
        if (!wouldBlock())
            finish(descriptor);
        return;
    }
    Connection& connection = connections_[descriptor];
    if (got == 0) {
        // The peer has finished sending: what it sent is its whole request. Once the answer
        // has gone out too, the connection is done.
        connection.reading = false;
        if (!connection.answered && !connection.head.isEmpty()) {
            answer(descriptor);
        } else if (!connection.answered || connection.done) {
            finish(descriptor);
        } else {
            watch(descriptor, connection);
        }
        return;
    }
    connection.lastActivityMs = clock_.elapsed();
    if (connection.answered)
        return; // one request per connection: anything after it is dropped
    // The head is gathered across reads (the peer checks need every header line); a head
    // that never ends is answered at the cap.
    connection.head.append(buffer, std::min<qsizetype>(got, maximumRequestBytes - connection.head.size()));
    if (connection.head.contains("\r\n\r\n") || connection.head.size() >= maximumRequestBytes)
        answer(descriptor);
}

void ImageServerConnections::answer(int descriptor)
{
    Connection& connection = connections_[descriptor];
    connection.answered = true;
    connection.answer = responder_(connection.head);
    connection.head.clear();
    writable(descriptor);
}

void ImageServerConnections::writable(int descriptor)
{
    Connection& connection = connections_[descriptor];
    const QByteArray& head = connection.answer.head;
    const QByteArray& body = connection.answer.body;
    const qsizetype total = head.size() + body.size();
    // Head and body leave together, from the shared bytes, without a copy.
    while (connection.sent < total) {
        iovec pieces[2];
        int count = 0;
        if (connection.sent < head.size())
            pieces[count++]
                = { const_cast<char*>(head.constData()) + connection.sent, size_t(head.size() - connection.sent) };
        const qsizetype bodyStart = std::max<qsizetype>(connection.sent - head.size(), 0);
        if (bodyStart < body.size())
            pieces[count++] = { const_cast<char*>(body.constData()) + bodyStart, size_t(body.size() - bodyStart) };
        msghdr message {};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t sent = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (!wouldBlock()) {
                finish(descriptor);
                return;
            }
            if (!connection.writing) {
                connection.writing = true;
                watch(descriptor, connection);
            }
            return;
        }
        connection.sent += sent;
        connection.lastActivityMs = clock_.elapsed();
    }
    connection.done = true;
    connection.answer = {};
    // Graceful: the peer reads the whole answer and then the end of the stream; the
    // descriptor closes once the peer closes its side (or stays silent too long).
    ::shutdown(descriptor, SHUT_WR);
    if (!connection.reading) {
        finish(descriptor);
        return;
    }
    if (connection.writing) {
        connection.writing = false;
        watch(descriptor, connection);
    }
}

void ImageServerConnections::watch(int descriptor, const Connection& connection)
{
    epoll_event event {};
    event.events = (connection.reading ? uint32_t(EPOLLIN) : 0u) | (connection.writing ? uint32_t(EPOLLOUT) : 0u);
    event.data.fd = descriptor;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descriptor, &event);
}

void ImageServerConnections::finish(int descriptor)
{
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
    ::close(descriptor);
    connections_.remove(descriptor);
    if (connections_.isEmpty())
        idle_->stop();
}

void ImageServerConnections::closeSilent()
{
    const qint64 now = clock_.elapsed();
    QList<int> silent;
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
        if (now - it->lastActivityMs >= idleTimeoutMs_)
            silent.append(it.key());
    }
    for (int descriptor : silent)
        finish(descriptor);
}

} // namespace qel

#include "moc_ImageServerConnections.cpp"
