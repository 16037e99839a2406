#pragma once

#include "qel/Services/SentryDsn.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace qel {

// A small crash and event reporting client that speaks the envelope protocol of
// the Sentry service. Until start() succeeds it drops everything it is handed.
class SentryClient {
public:
    enum class Level { debug, info, warning, error, fatal };

    struct Options {
        QString dsn;
        QString release;
        QString environment;
        bool sendDefaultPii = false;
        bool debug = false;
        // Where reports of a crash wait until the next start sends them.
        QString crashFolder;
        bool installCrashHandler = false;
    };

    struct User {
        QString id;
        std::optional<QString> username;
        QVariantMap data;
    };

    struct Breadcrumb {
        QDateTime timestamp;
        QString category;
        QString message;
        Level level = Level::info;
        QVariantMap data;
    };

    SentryClient();
    ~SentryClient();
    SentryClient(const SentryClient&) = delete;
    SentryClient& operator=(const SentryClient&) = delete;

    // False when the DSN is unusable; nothing is started then.
    bool start(const Options& options);
    bool isStarted() const;

    // One scope change: each pair sets a tag, or removes it when the value is absent.
    void changeTags(const QList<QPair<QString, std::optional<QString>>>& changes);
    void setUser(const std::optional<User>& user);
    void addBreadcrumb(const Breadcrumb& breadcrumb);

    QList<QPair<QString, QString>> tags() const;
    std::optional<User> user() const;
    QList<Breadcrumb> breadcrumbs() const;

    // Sends one event with the current scope.
    void captureMessage(const QString& message, Level level);
    // Writes the report of a crash with the current scope, to be sent at the next start.
    // Safe inside a signal handler.
    void writeCrashReport(int signalNumber) const;

    static constexpr int maxBreadcrumbs = 100;

private:
    QByteArray eventEnvelope(const QString& eventId, Level level, const QString& message, const QJsonObject& exception,
        const QString& timestamp) const;
    void send(const QByteArray& envelope, const QString& pendingFile = {});
    void sendPendingCrashReports();
    void refreshCrashReport();

    mutable std::mutex mutex_;
    std::optional<SentryDsn> dsn_;
    Options options_;
    QList<QPair<QString, QString>> tags_;
    std::optional<User> user_;
    std::deque<Breadcrumb> breadcrumbs_;
    QObject* context_; // owns the transport; pending sends die with it
    QNetworkAccessManager* network_ = nullptr;
};

} // namespace qel
