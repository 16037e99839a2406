#include "QJUpdateKit/RunCommand.h"

#include "QJUpdateKit/UpdateError.h"
#include "qel/Platform/Process.h"

#include <QProcess>
#include <QStringDecoder>

namespace qel {

namespace {

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::variant<QString, Error> runCommand(const QString& program, const QStringList& arguments)
{
    const Process::Result result = Process::run(program, arguments);
    if (!result.started)
        return Error(QStringLiteral("QProcess"), QProcess::FailedToStart,
            QStringLiteral("无法启动 %1：%2").arg(program, QString::fromUtf8(result.standardError)));
    if (!result.succeeded())
        return UpdateError::commandFailed(strictUtf8(result.standardError).value_or(program)).toError();
    return strictUtf8(result.standardOutput).value_or(QString());
}

} // namespace qel
