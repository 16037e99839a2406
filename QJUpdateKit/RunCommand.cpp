/*
 * Runs a process and folds its outcome into output text or one error, testing the launch before
 * the exit status, which means nothing for a program that never ran.
 */
#include "QJUpdateKit/RunCommand.h"

#include "QJUpdateKit/UpdateError.h"
#include "qel/Platform/Process.h"
#include "qel/Platform/Utf8Text.h"

#include <QProcess>

namespace qel {

std::variant<QString, Error> runCommand(const QString& program, const QStringList& arguments)
{
    const Process::Result result = Process::run(program, arguments);
    // fromUtf8 replaces invalid bytes, so the reason stays readable even when damaged.
    if (!result.started)
        return Error(QStringLiteral("QProcess"), QProcess::FailedToStart,
            QStringLiteral("无法启动 %1：%2").arg(program, QString::fromUtf8(result.standardError)));
    if (!result.succeeded())
        return UpdateError::commandFailed(utf8Text(result.standardError).value_or(program)).toError();
    return utf8Text(result.standardOutput).value_or(QString());
}

} // namespace qel
