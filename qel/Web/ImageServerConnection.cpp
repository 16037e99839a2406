#include "qel/Web/ImageServerConnection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel {

namespace {

constexpr qsizetype maximumRequestBytes = 65536;

} // namespace

ImageServerConnection::ImageServerConnection(int descriptor, int idleTimeoutMs, Responder responder, QObject* parent)
    : QObject(parent)
    , descriptor_(descriptor)
    , idleTimeoutMs_(idleTimeoutMs)
    , responder_(std::move(responder))
    , reader_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , writer_(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
    , idle_(new QTimer(this))
{
    ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
    writer_->setEnabled(false);
    connect(reader_, &QSocketNotifier::activated, this, &ImageServerConnection::readable);
    connect(writer_, &QSocketNotifier::activated, this, &ImageServerConnection::writable);
    // Closed when silent for too long, whether it never sent a request or never reads its
    // answer: every byte that moves either way starts the time again.
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, &ImageServerConnection::finish);
    idle_->start(idleTimeoutMs_);
}

ImageServerConnection::~ImageServerConnection()
{
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    ::close(descriptor_);
}

void ImageServerConnection::readable()
{
    char buffer[16384];
    const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            finish();
        return;
    }
    if (got > 0)
        idle_->start(idleTimeoutMs_);
    if (got == 0) {
        // The peer has finished sending: what it sent is its whole request. Once the answer
        // has gone out too, the connection is done.
        reader_->setEnabled(false);
        if (!answered_ && !head_.isEmpty())
            answer();
        else if (!answered_ || sent_)
            finish();
        return;
    }
    if (answered_)
        return; // one request per connection: anything after it is dropped
    // The head is gathered across reads (the peer checks need every header line); a head
    // that never ends is answered at the cap.
    head_.append(buffer, std::min<qsizetype>(got, maximumRequestBytes - head_.size()));
    if (head_.contains("\r\n\r\n") || head_.size() >= maximumRequestBytes)
        answer();
}

void ImageServerConnection::answer()
{
    answered_ = true;
    pending_ = responder_(head_);
    head_.clear();
    writable();
}

void ImageServerConnection::writable()
{
    while (!pending_.isEmpty()) {
        const ssize_t sent = ::send(descriptor_, pending_.constData(), size_t(pending_.size()), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                writer_->setEnabled(true);
                return;
            }
            finish();
            return;
        }
        pending_.remove(0, sent);
        idle_->start(idleTimeoutMs_);
    }
    writer_->setEnabled(false);
    sent_ = true;
    // Graceful: the peer reads the whole answer and then the end of the stream; the
    // descriptor closes once the peer closes its side (or stays silent too long).
    ::shutdown(descriptor_, SHUT_WR);
    if (!reader_->isEnabled())
        finish();
}

void ImageServerConnection::finish()
{
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    idle_->stop();
    deleteLater();
}

} // namespace qel

#include "moc_ImageServerConnection.cpp"
