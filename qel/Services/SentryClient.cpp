/*
 * Reports messages and crashes to a Sentry service as envelopes posted over HTTP. Tags, user and
 * breadcrumbs are kept under mutex_ and go into each event that eventEnvelope builds; messages are
 * then handed straight to send. For the client that owns the crash handler, each change of this
 * scope also lays out a complete crash report in memory. On a fatal signal the handler only writes
 * those bytes to the crash folder, and the next start sends the file. start must succeed first:
 * until then scope changes and messages are dropped.
 */
#include "qel/Services/SentryClient.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/SignalSafeTime.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace qel {

namespace {

const char* levelName(SentryClient::Level level)
{
    switch (level) {
    case SentryClient::Level::debug:
        return "debug";
    case SentryClient::Level::info:
        return "info";
    case SentryClient::Level::warning:
        return "warning";
    case SentryClient::Level::error:
        return "error";
    case SentryClient::Level::fatal:
        return "fatal";
    }
    return "info";
}

QString isoTime(const QDateTime& time)
{
    // Converting to UTC first makes the text end in Z, whatever time zone the value carried.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// What the signal handler fills into a crash report.
enum class CrashGap { time, signalName };

// The pieces of a crash report, laid out before any crash so that a signal handler
// only has to write them, with the crash time and the signal's name between them.
struct CrashBuffer {
    QByteArray path; // NUL-terminated by QByteArray
    std::vector<QByteArray> pieces; // one more than the gaps
    std::vector<CrashGap> gaps;
};

// The signal handler cannot take a mutex, since the interrupted thread may hold it. The installed
// buffer is therefore reached through an atomic pointer and is not changed once it is installed.
std::atomic<SentryClient*> crashingClient { nullptr };
std::atomic<CrashBuffer*> installedCrashBuffer { nullptr };

// Returns string literals, so the handler needs no allocation. Any other number, as
// writeCrashReport may pass, gives "SIGNAL".
const char* signalName(int number)
{
    switch (number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    }
    return "SIGNAL";
}

// Every byte, or false (a full disk); only calls that are safe in a signal handler.
bool writeAll(int fd, const char* data, size_t size)
{
    // write may take only part of the data: if 600 of 1000 bytes are written, the next round
    // continues with the remaining 400. An interrupted call is simply repeated.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void writeBuffer(const CrashBuffer* buffer, int signalNumber)
{
    if (!buffer)
        return;
    // The path and the pieces were prepared earlier, so nothing here allocates. O_TRUNC makes a
    // second write of the same layout replace the first, and 0600 keeps the report readable by the
    // owner only.
    const int fd = ::open(buffer->path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char time[SignalSafeTime::length];
    SignalSafeTime::format(SignalSafeTime::now(), time);
    const char* name = signalName(signalNumber);
    bool whole = true;
    for (size_t i = 0; whole && i < buffer->pieces.size(); ++i) {
        whole = writeAll(fd, buffer->pieces[i].constData(), static_cast<size_t>(buffer->pieces[i].size()));
        // Pieces and gaps alternate, starting and ending with a piece. With three pieces and two
        // gaps the loop stops at i = 2, after the last piece, before gaps[2] would be read out of
        // range.
        if (!whole || i == buffer->gaps.size())
            break;
        if (buffer->gaps[i] == CrashGap::time)
            whole = writeAll(fd, time, sizeof time);
        else
            whole = writeAll(fd, name, std::strlen(name));
    }
    // A report cut short by a full disk is never sent as if it were whole.
    if (::close(fd) != 0 || !whole)
        ::unlink(buffer->path.constData());
}

void onFatalSignal(int number)
{
    // The report comes first, so that trouble while writing the queued lines cannot cost it.
    // Restoring the default action before raising the signal again lets the process end by that
    // signal instead of entering this handler once more.
    writeBuffer(installedCrashBuffer.load(), number);
    Diagnostics::writeQueuedLinesAfterCrash();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

// Replaced layouts wait here before they are freed. The queue is shared by all clients, so it
// needs its own mutex besides each client's mutex_.
std::mutex retiredMutex;
std::deque<CrashBuffer*> retiredBuffers;

// The envelope as it leaves: its header says when it was sent.
QByteArray stampedSentAt(const QByteArray& envelope)
{
    // Only the first line is the envelope's header. The rest is copied unchanged from the newline
    // on, so the item's length stays right.
    const qsizetype end = envelope.indexOf('\n');
    const std::optional<QJsonValue> header = Json::parse(end < 0 ? envelope : envelope.left(end));
    if (!header || !header->isObject())
        return envelope; // not ours to mend: the service judges it
    QJsonObject stamped = header->toObject();
    stamped.insert(QStringLiteral("sent_at"), isoTime(QDateTime::currentDateTimeUtc()));
    return Json::compact(stamped) + (end < 0 ? QByteArray() : envelope.mid(end));
}

} // namespace

SentryClient::SentryClient()
    : context_(new QObject)
{
}

SentryClient::~SentryClient()
{
    SentryClient* self = this;
    // Only the client that owns the crash handler takes the buffer down. The signal handlers stay
    // installed, but writeBuffer returns at once when it finds no buffer.
    if (crashingClient.compare_exchange_strong(self, nullptr)) {
        CrashBuffer* buffer = installedCrashBuffer.exchange(nullptr);
        delete buffer;
    }
    delete context_;
}

bool SentryClient::start(const Options& options)
{
    // A DSN that does not parse returns false before any state changes, so an earlier successful
    // start stays in force.
    auto dsn = SentryDsn::parse(options.dsn);
    if (!dsn)
        return false;
    {
        std::lock_guard lock(mutex_);
        dsn_ = dsn;
        options_ = options;
    }
    if (!options.crashFolder.isEmpty()) {
        QDir().mkpath(options.crashFolder);
        // Also applied when the folder already existed, since mkpath leaves the permissions of an
        // existing folder alone.
        QFile::setPermissions(
            options.crashFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (options.installCrashHandler) {
        // The order matters: refreshCrashReport does nothing unless this client is the registered
        // one, and the report must be laid out before a signal can reach the handler.
        crashingClient.store(this);
        refreshCrashReport();
        for (int number : { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE })
            std::signal(number, onFatalSignal);
    }
    // Needs the DSN and the folder stored above. Reports found here were left by earlier runs or
    // could not be delivered then.
    sendPendingCrashReports();
    return true;
}

bool SentryClient::isStarted() const
{
    std::lock_guard lock(mutex_);
    return dsn_.has_value();
}

void SentryClient::changeTags(const QList<QPair<QString, std::optional<QString>>>& changes)
{
    {
        std::lock_guard lock(mutex_);
        if (!dsn_)
            return;
        // A value replaces the tag in its place or appends a new one, and no value removes it.
        // With tags a=1, b=2, the changes a=3 and b=none leave only a=3. Removing an unknown key
        // does nothing.
        for (const auto& [key, value] : changes) {
            auto it = std::find_if(tags_.begin(), tags_.end(), [&](const auto& tag) { return tag.first == key; });
            if (!value) {
                if (it != tags_.end())
                    tags_.erase(it);
            } else if (it != tags_.end()) {
                it->second = *value;
            } else {
                tags_.append({ key, *value });
            }
        }
    }
    // Called after the block above has released mutex_, because refreshCrashReport locks it
    // itself.
    refreshCrashReport();
}

void SentryClient::setUser(const std::optional<User>& user)
{
    {
        std::lock_guard lock(mutex_);
        if (!dsn_)
            return;
        user_ = user;
    }
    refreshCrashReport();
}

void SentryClient::addBreadcrumb(const Breadcrumb& breadcrumb)
{
    {
        std::lock_guard lock(mutex_);
        if (!dsn_)
            return;
        breadcrumbs_.push_back(breadcrumb);
        // The oldest breadcrumbs go first, so the newest maxBreadcrumbs remain.
        while (breadcrumbs_.size() > static_cast<size_t>(maxBreadcrumbs))
            breadcrumbs_.pop_front();
    }
    // Each breadcrumb rebuilds the whole crash envelope, so the cost of this call grows with the
    // size of the scope.
    refreshCrashReport();
}

QList<QPair<QString, QString>> SentryClient::tags() const
{
    std::lock_guard lock(mutex_);
    return tags_;
}

std::optional<SentryClient::User> SentryClient::user() const
{
    std::lock_guard lock(mutex_);
    return user_;
}

QList<SentryClient::Breadcrumb> SentryClient::breadcrumbs() const
{
    std::lock_guard lock(mutex_);
    return QList<Breadcrumb>(breadcrumbs_.begin(), breadcrumbs_.end());
}

QByteArray SentryClient::eventEnvelope(const QString& eventId, Level level, const QString& message,
    const QJsonObject& exception, const QString& timestamp) const
{
    // Called with mutex_ held. The header's sent_at is set as the envelope leaves.
    QJsonObject event;
    event.insert(QStringLiteral("event_id"), eventId);
    event.insert(QStringLiteral("timestamp"), timestamp);
    event.insert(QStringLiteral("platform"), QStringLiteral("native"));
    event.insert(QStringLiteral("level"), QLatin1String(levelName(level)));
    event.insert(QStringLiteral("release"), options_.release);
    event.insert(QStringLiteral("environment"), options_.environment);
    // A crash report passes no message and a plain message passes no exception; whichever is empty
    // is left out of the event.
    if (!message.isEmpty())
        event.insert(QStringLiteral("message"), QJsonObject { { QStringLiteral("formatted"), message } });
    QJsonObject tags;
    for (const auto& [key, value] : tags_)
        tags.insert(key, value);
    event.insert(QStringLiteral("tags"), tags);
    if (user_) {
        QJsonObject user { { QStringLiteral("id"), user_->id } };
        if (user_->username)
            user.insert(QStringLiteral("username"), *user_->username);
        if (!user_->data.isEmpty())
            user.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(user_->data));
        // The text {{auto}} asks the service to fill in the address the request came from, so it
        // is sent only when the options allow personal data.
        if (options_.sendDefaultPii)
            user.insert(QStringLiteral("ip_address"), QStringLiteral("{{auto}}"));
        event.insert(QStringLiteral("user"), user);
    }
    QJsonArray crumbs;
    for (const Breadcrumb& crumb : breadcrumbs_) {
        QJsonObject item { { QStringLiteral("timestamp"), isoTime(crumb.timestamp) },
            { QStringLiteral("category"), crumb.category }, { QStringLiteral("message"), crumb.message },
            { QStringLiteral("level"), QLatin1String(levelName(crumb.level)) } };
        if (!crumb.data.isEmpty())
            item.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(crumb.data));
        crumbs.append(item);
    }
    event.insert(QStringLiteral("breadcrumbs"), QJsonObject { { QStringLiteral("values"), crumbs } });
    event.insert(QStringLiteral("contexts"),
        QJsonObject { { QStringLiteral("os"),
            QJsonObject { { QStringLiteral("name"), QSysInfo::productType() },
                { QStringLiteral("version"), QSysInfo::productVersion() } } } });
    event.insert(QStringLiteral("sdk"),
        QJsonObject { { QStringLiteral("name"), QStringLiteral("qel.crash-reporter") },
            { QStringLiteral("version"), QStringLiteral("1.0.0") } });
    if (!exception.isEmpty())
        event.insert(QStringLiteral("exception"), exception);

    Json::OrderedObject header;
    // dsn_ is read without a check: callers must have made sure, under the same lock, that it is
    // set.
    header.add(QStringLiteral("event_id"), eventId).add(QStringLiteral("dsn"), dsn_->text);
    const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
    Json::OrderedObject item;
    // The length counts the bytes of the UTF-8 payload, not characters: a Chinese character in a
    // message counts as three.
    item.add(QStringLiteral("type"), QStringLiteral("event")).add(QStringLiteral("length"), payload.size());
    // Newlines separate the header, the item header and the payload. Compact JSON escapes newlines
    // inside strings, so none of the three parts can contain a raw one.
    return header.toJson() + '\n' + item.toJson() + '\n' + payload + '\n';
}

void SentryClient::captureMessage(const QString& message, Level level)
{
    QByteArray envelope;
    {
        std::lock_guard lock(mutex_);
        if (!dsn_)
            return;
        // The envelope is built under the lock and so shows one consistent scope. It is sent after
        // the lock ends, because send takes mutex_ itself.
        envelope = eventEnvelope(
            QUuid::createUuid().toString(QUuid::Id128), level, message, {}, isoTime(QDateTime::currentDateTimeUtc()));
    }
    send(envelope);
}

void SentryClient::refreshCrashReport()
{
    if (crashingClient.load() != this)
        return;
    // Laid out and installed under the lock: a concurrent change installs its own layout
    // after this one, never before it.
    std::lock_guard lock(mutex_);
    if (!dsn_ || options_.crashFolder.isEmpty())
        return;
    // The id also names the report's file, so different layouts never write to the same path.
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    // The crash time and the signal's name are filled in at the crash, where these markers
    // stand; fresh ones each time, so that no text of the scope can pass for them.
    const QByteArray token = QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray timeMarker = "@@time-" + token + "@@";
    const QByteArray signalMarker = "@@signal-" + token + "@@";
    const QJsonObject exception { { QStringLiteral("values"),
        QJsonArray { QJsonObject { { QStringLiteral("type"), QString::fromLatin1(signalMarker) },
            { QStringLiteral("value"), QStringLiteral("fatal signal") },
            { QStringLiteral("mechanism"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("signalhandler") },
                    { QStringLiteral("handled"), false } } } } } } };
    // The time marker stands in for the timestamp. Both markers consist of characters that JSON
    // does not escape, so they can be found again byte for byte below.
    QByteArray envelope = eventEnvelope(eventId, Level::fatal, {}, exception, QString::fromLatin1(timeMarker));
    // The item length cannot be known before the crash: drop it, the newline ends the item.
    const qsizetype firstNewline = envelope.indexOf('\n');
    // The item header lies between the first and the second newline. Only that line is replaced;
    // both newlines stay.
    const qsizetype secondNewline = envelope.indexOf('\n', firstNewline + 1);
    envelope.replace(firstNewline + 1, secondNewline - firstNewline - 1, "{\"type\":\"event\"}");

    auto* buffer = new CrashBuffer;
    // The positions are taken after the item header was replaced, since that shifts the payload.
    // Sorting them lets the cutting work whichever marker comes first in the JSON.
    std::vector<std::pair<qsizetype, CrashGap>> gaps { { envelope.indexOf(timeMarker), CrashGap::time },
        { envelope.indexOf(signalMarker), CrashGap::signalName } };
    std::sort(gaps.begin(), gaps.end());
    qsizetype from = 0;
    // The signal marker has 43 bytes and the time marker 41. With the signal at 300 and the time
    // at 900, the pieces are bytes 0 to 299, 343 to 899 and, after the loop, 941 to the end.
    for (const auto& [at, gap] : gaps) {
        buffer->pieces.push_back(envelope.mid(from, at - from));
        buffer->gaps.push_back(gap);
        from = at + (gap == CrashGap::time ? timeMarker.size() : signalMarker.size());
    }
    buffer->pieces.push_back(envelope.mid(from));
    buffer->path = QFile::encodeName(options_.crashFolder + QLatin1Char('/') + eventId + QStringLiteral(".envelope"));

    // The buffer must be complete before this exchange, because from here on a signal in any
    // thread may read it.
    CrashBuffer* old = installedCrashBuffer.exchange(buffer);
    std::lock_guard retiredLock(retiredMutex);
    // A signal handler may still be reading the previous buffer: free only older ones.
    if (old)
        retiredBuffers.push_back(old);
    // The four most recently replaced layouts are kept; a fifth frees the oldest.
    while (retiredBuffers.size() > 4) {
        delete retiredBuffers.front();
        retiredBuffers.pop_front();
    }
}

void SentryClient::writeCrashReport(int signalNumber) const
{
    // Writes the same prepared report the handler would write, but the process goes on. It does
    // nothing for a client that does not own the crash handler.
    if (crashingClient.load() == this)
        writeBuffer(installedCrashBuffer.load(), signalNumber);
}

void SentryClient::sendPendingCrashReports()
{
    QString folder;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the lock is free again when send takes it for each file.
        folder = options_.crashFolder;
    }
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({ QStringLiteral("*.envelope") }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        // A file that cannot be opened is skipped and stays for a later start. The file name goes
        // along so that the reply can decide whether to remove it.
        if (file.open(QIODevice::ReadOnly))
            send(file.readAll(), file.fileName());
    }
}

void SentryClient::send(const QByteArray& envelope, const QString& pendingFile)
{
    QUrl url;
    QString key;
    {
        std::lock_guard lock(mutex_);
        // Requires a DSN: captureMessage checks for one first, and start stores it before it sends
        // pending reports.
        url = dsn_->envelopeUrl;
        key = dsn_->publicKey;
    }
    // The task gets copies of the URL, key and envelope, so later changes to the client do not
    // affect a report already queued.
    MainQueue::async(context_, [this, url, key, envelope, pendingFile] {
        if (!network_)
            network_ = new QNetworkAccessManager(context_);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-sentry-envelope"));
        request.setRawHeader("X-Sentry-Auth",
            QStringLiteral("Sentry sentry_version=7, sentry_client=qel.crash-reporter/1.0.0, "
                           "sentry_key=%1")
                .arg(key)
                .toUtf8());
        // sent_at is stamped here and not when the envelope is built, because a crash report may
        // have waited on disk since an earlier run.
        QNetworkReply* reply = network_->post(request, stampedSentAt(envelope));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, pendingFile] {
            // Without an HTTP response the attribute is empty and toInt gives 0, which is not
            // settled: the file stays, as it does for a 503. A 200 or a 400 removes it.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A crash report is kept until the service has taken it, or refused it for good
            // (4xx: sending it again gets the same answer); a server failure or no answer at
            // all leaves it for the next start.
            const bool settled = (status >= 200 && status < 300) || (status >= 400 && status < 500);
            // Plain messages have no file, so one that fails to arrive is not sent again.
            if (!pendingFile.isEmpty() && settled)
                QFile::remove(pendingFile);
            reply->deleteLater();
        });
    });
}

} // namespace qel
