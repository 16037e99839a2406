/*
 * Appends the page's log texts to a dated file and uploads the folder's files when the page asks.
 * Routed messages land in private overloads that unpack them and pass on to the public methods.
 * Both paths prune the folder first, then work on what is left. An upload is a chain in which each
 * file's completion starts the next, while the page is told the state: ready, uploading, complete.
 */
#include "qel/Shell/LogMessageHandler.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/FileUploader.h"
#include "qel/Services/ISO8601DateFormatter.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/Web2NativeMessage.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace qel {

LogMessageHandler::LogMessageHandler()
    : LogMessageHandler(Configuration {})
{
}

// The references are chosen from configuration_, not from the moved-from parameter, so
// configuration_ must stay declared before sender_ and uploader_ in the class.
LogMessageHandler::LogMessageHandler(Configuration configuration)
    : configuration_(std::move(configuration))
    , sender_(configuration_.sender ? *configuration_.sender : Native2WebMessageSender::shared())
    , uploader_(configuration_.uploader ? *configuration_.uploader : FileUploader::shared())
{
    // Filled in once here, so the other methods can use configuration_.folder without testing it.
    if (configuration_.folder.isEmpty())
        configuration_.folder = logFolder();
}

QString LogMessageHandler::logFolder()
{
    return QDir(Paths::documents()).filePath(QStringLiteral("videoLogs"));
}

QDateTime LogMessageHandler::now() const
{
    return configuration_.clock ? configuration_.clock() : QDateTime::currentDateTime();
}

const Web2NativeMessageRoutes<LogMessageHandler>& LogMessageHandler::routes()
{
    using T = Web2NativeMessageType;
    // Both names are overloaded; the table's element type picks the private overloads that take a
    // message.
    static const Web2NativeMessageRoutes<LogMessageHandler> table {
        { T::writeLocalLog, &LogMessageHandler::writeLocalLog },
        { T::requestUploadLog, &LogMessageHandler::uploadLogs },
    };
    return table;
}

void LogMessageHandler::writeLocalLog(const Web2NativeMessage& message)
{
    // Data that is not an object, or has no "msg", gives a non-string value here, and the message
    // is dropped without a line.
    const QJsonValue text = message.data.toObject().value(QStringLiteral("msg"));
    if (!text.isString())
        return;
    const QString written = text.toString();
    Diagnostics::line(DiagnosticsLine("📝 写入日志: ").quoted(written));
    writeLocalLog(written);
}

void LogMessageHandler::uploadLogs(const Web2NativeMessage&)
{
    uploadLogs();
}

// Being static, this form knows no configuration: it takes the default folder and the system
// clock.
void LogMessageHandler::pruneOldLogs()
{
    pruneOldLogs(logFolder(), QDateTime::currentDateTime());
}

void LogMessageHandler::pruneOldLogs(const QString& folder, const QDateTime& now)
{
    // 259200 seconds are 72 hours: at noon on the 10th the cut-off is noon on the 7th, and a file
    // modified exactly then stays.
    const QDateTime cutOff = now.addSecs(-retentionSeconds);
    const std::optional<QFileInfoList> files = regularFiles(folder);
    if (!files)
        return;
    for (const QFileInfo& file : *files) {
        const QDateTime modified = file.lastModified();
        // A file whose modification time cannot be read is kept, not taken for an old one.
        if (modified.isValid() && modified < cutOff)
            QFile::remove(file.filePath());
    }
}

std::optional<QFileInfoList> LogMessageHandler::regularFiles(const QString& folder, QString* error)
{
    // QDir lists an unlistable folder as empty and keeps no reason: ask the system first.
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing) {
        // errno has to be read before another system call can overwrite it.
        if (error)
            *error = qt_error_string(errno);
        return std::nullopt;
    }
    ::closedir(listing);
    QDir dir(folder);
    QFileInfoList regular;
    // Hidden entries are left out; a link is not a regular file, whatever it points to.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // isFile() follows links, so a link to a regular file must be ruled out separately.
        if (entry.isFile() && !entry.isSymLink())
            regular.append(entry);
    }
    return regular;
}

QString LogMessageHandler::fileName(const QDateTime& now, const QTimeZone& timeZone)
{
    // The zone decides the day: 23:30 UTC on 1 May, seen from UTC+8, belongs to web-…-05-02.log.
    return QStringLiteral("web-") + now.toTimeZone(timeZone).toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".log");
}

QByteArray LogMessageHandler::line(const QDateTime& now, const QString& text)
{
    return (ISO8601DateFormatter::shared().string(now) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
}

void LogMessageHandler::writeLocalLog(const QString& text)
{
    // One reading of the clock serves the file's date, the pruning and the line's stamp, so they
    // agree even around midnight.
    const QDateTime moment = now();
    const QString folder = configuration_.folder;
    const QString path
        = QDir(folder).filePath(fileName(moment, configuration_.timeZone.value_or(QTimeZone::systemTimeZone())));
    // Pruning may come before the folder exists: an unlistable folder simply leaves nothing to
    // prune.
    pruneOldLogs(folder, moment);
    if (!QDir().mkpath(folder)) {
        Diagnostics::line(QStringLiteral("❌ 写入日志失败: 无法创建目录 ") + folder);
        return;
    }
    // A line goes in whole or not at all: a failed write is cut back off the file.
    FileWriter file(path, FileWriter::Mode::append);
    // finish() runs only after a successful write; a failure of either one leads to the error
    // line.
    if (!file.write(line(moment, text)) || !file.finish())
        Diagnostics::line(QStringLiteral("❌ 写入日志失败: ") + file.error()->localizedDescription());
}

void LogMessageHandler::uploadLogs()
{
    const QString folder = configuration_.folder;
    // Pruned before listing, so expired files are not sent.
    pruneOldLogs(folder, now());
    QString error;
    const std::optional<QFileInfoList> files = regularFiles(folder, &error);
    if (!files) {
        Diagnostics::line(QStringLiteral("❌ 读取日志目录失败: ") + error);
        return;
    }
    // Like the unlistable folder above, an empty one ends here before any state has been sent to
    // the page.
    if (files->isEmpty()) {
        Diagnostics::line(QStringLiteral("⚠️ 没有可上传的日志文件"));
        return;
    }
    sender_.sendUploadLog(UploadLogState::ready);
    // The run lives in its closures, apart from this handler.
    auto run = std::make_shared<UploadRun>(UploadRun { sender_, uploader_, *files });
    // The file list is fixed by now: files created later wait for the next request.
    run->uploader.updateAuthCredentialIfNeeded(false, [run] { uploadLogFile(run, 0); });
}

// Handles one file and calls itself with the next index. With two files it runs for 0 and 1, and
// index 2 then reports complete. A file that cannot be read or uploaded is noted and passed over,
// so complete means the list is exhausted, not that each file arrived.
void LogMessageHandler::uploadLogFile(const std::shared_ptr<UploadRun>& run, int index)
{
    if (index >= run->files.size()) {
        run->sender.sendUploadLog(UploadLogState::complete);
        return;
    }
    // The reference stays valid because the run, held by the closures, owns the list.
    const QFileInfo& file = run->files.at(index);
    QFile reader(file.filePath());
    if (!reader.open(QIODevice::ReadOnly)) {
        Diagnostics::line(QStringLiteral("❌ 读取日志失败: ") + file.fileName());
        uploadLogFile(run, index + 1);
        return;
    }
    const QByteArray data = reader.readAll();
    Diagnostics::line(QStringLiteral("📄 上传日志文件: ") + file.fileName());
    run->uploader.uploadLog(
        file.fileName(), data,
        [run](const QString&, const QString&, float) { run->sender.sendUploadLog(UploadLogState::uploading); },
        [run, index](const std::optional<Error>& error, const QString&, bool) {
            if (error)
                Diagnostics::line(QStringLiteral("❌ requestUploadLog: ") + error->localizedDescription());
            uploadLogFile(run, index + 1);
        });
}

} // namespace qel
