#pragma once

#include "qel/Platform/Error.h"
#include "qel/Web/Web2NativeMessageRoutes.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfoList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

class FileUploader;
class Native2WebMessageSender;

// The web interface's diagnostic log: one file a day in Documents/videoLogs (shared with the
// streaming SDK's own logs), pruned after three days, uploaded file by file on request.
// Main thread only.
class LogMessageHandler : public RoutedWeb2NativeMessageHandler<LogMessageHandler> {
public:
    struct Configuration {
        QString folder; // empty: logFolder()
        std::function<QDateTime()> clock; // unset: the current time
        std::optional<QTimeZone> timeZone; // unset: the system's zone, for the file's date
        FileUploader* uploader = nullptr; // the shared one when unset
        Native2WebMessageSender* sender = nullptr; // the shared one when unset
    };

    static constexpr qint64 retentionSeconds = 259200;

    LogMessageHandler();
    explicit LogMessageHandler(Configuration configuration);

    static const Web2NativeMessageRoutes<LogMessageHandler>& routes();

    static QString logFolder();
    // Deletes the folder's regular files last modified more than three days before now.
    static void pruneOldLogs();
    static void pruneOldLogs(const QString& folder, const QDateTime& now);
    // "web-" + the local date + ".log".
    static QString fileName(const QDateTime& now, const QTimeZone& timeZone);
    // The UTC time stamp, a blank, the text and a line feed, as UTF-8.
    static QByteArray line(const QDateTime& now, const QString& text);

    void writeLocalLog(const QString& text);
    void uploadLogs();

private:
    void writeLocalLog(const Web2NativeMessage& message);
    void uploadLogs(const Web2NativeMessage& message);
    // The folder's regular files, hidden ones left out, in listing order; none when
    // unlistable, with the system's reason in `error`.
    static std::optional<QFileInfoList> regularFiles(const QString& folder, QString* error = nullptr);
    struct UploadRun {
        Native2WebMessageSender& sender;
        FileUploader& uploader;
        QFileInfoList files;
    };
    static void uploadLogFile(const std::shared_ptr<UploadRun>& run, int index);
    QDateTime now() const;

    Configuration configuration_;
    Native2WebMessageSender& sender_;
    FileUploader& uploader_;
};

} // namespace qel
