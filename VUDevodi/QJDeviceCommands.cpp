/*
 * Simulates the phone's side of input, settings, shell, transfer and preview calls. Most calls
 * note themselves in State under its mutex as they are made, and those with a completion are
 * answered later through answerLater. Shell lines and the home key change the foreground app kept
 * in the SdkRuntime settings, which a "dumpsys window" answer reads back. transferFileEx only
 * starts a task; queryTransFileTask works out its progress from the time passed since then.
 */
#include "VUDevodi/QJDevice.h"

#include "VUDevodi/internal/DeviceState.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int keyHome = 2;
constexpr int keyBackSpace = 12;

// Code -2 marks a refused argument, beside -3 for a closed device and -4 for a failed image
// encoding.
QJError invalidArgument(const QString& what)
{
    return QJError { QJErrorDomain, -2, what };
}

// The scripted failure of `operation`, if any.
std::optional<QJError> scriptedFailure(QJDevice* device, const QString& operation)
{
    // The key is the device ID with the operation's name, so changing a name string below detaches
    // the failures scripted for it.
    return SdkRuntime::instance().failure(device->config()->deviceID(), operation);
}

// The same two fixed apps answer both the start and the uninstall query, as one compact JSON
// array.
QString appListText()
{
    QJsonArray apps;
    apps.append(QJsonObject { { QStringLiteral("packageName"), QStringLiteral("com.android.settings") },
        { QStringLiteral("appName"), QStringLiteral("Settings") } });
    apps.append(QJsonObject { { QStringLiteral("packageName"), QStringLiteral("game.demo") },
        { QStringLiteral("appName"), QStringLiteral("Demo") } });
    return QString::fromUtf8(QJsonDocument(apps).toJson(QJsonDocument::Compact));
}

// What the phone makes of a shell line it ran: an "am start" brings its app forward.
void runShellLine(const QString& deviceID, const QString& line)
{
    // A line that yields no package leaves the foreground app as it was.
    if (const std::optional<QString> package = ForegroundApps::startedPackage(line))
        SdkRuntime::instance().withSettings(
            [&](SdkRuntime::Settings& settings) { settings.foregroundApps.setPackage(deviceID, *package); });
}

// Answers a completion that reports only an error; `succeeded` runs first when the operation
// does not fail.
void answerError(const std::shared_ptr<QJDevice>& device, const QString& operation,
    QJDevice::ErrorCompletion completion, std::function<void(QJDevice*)> succeeded = {})
{
    answerLater(
        device, [operation, completion = std::move(completion), succeeded = std::move(succeeded)](QJDevice* self) {
            // A null self always gives a failure here, so the succeeded step below never receives
            // a null pointer.
            const std::optional<QJError> failure = self ? scriptedFailure(self, operation) : closedDeviceError();
            if (!failure && succeeded)
                succeeded(self);
            // Runs after the effect, so code in the completion already sees, for example, the new
            // foreground app. An empty completion drops only the report, not the effect.
            if (completion)
                completion(failure);
        });
}

// Answers a completion with a value: the scripted reply, else `fallback`.
template <typename Value, typename Completion>
void answerValue(
    const std::shared_ptr<QJDevice>& device, const QString& operation, Value fallback, Completion completion)
{
    answerLater(device, [operation, fallback, completion = std::move(completion)](QJDevice* self) {
        if (!completion)
            return;
        if (!self)
            return completion(std::nullopt, closedDeviceError());
        if (auto failure = scriptedFailure(self, operation))
            return completion(std::nullopt, failure);
        // A scripted reply wins over the fallback even when its type does not convert; value()
        // then gives an empty map or text.
        const auto scripted = SdkRuntime::instance().reply(self->config()->deviceID(), operation);
        completion(scripted ? scripted->value<Value>() : fallback, std::nullopt);
    });
}

} // namespace

// The current touches are cleared here, replaced as a whole by each move and cleared again at the
// end.
void QJDevice::touchBegin()
{
    std::lock_guard lock(d_->mutex);
    ++d_->record.touchBegins;
    d_->box->touchCalls.append({ QJDeviceRecord::TouchCall::Kind::begin, {} });
    d_->touches.clear();
}

void QJDevice::touchMove(const QList<QJTouchObc>& touches)
{
    std::lock_guard lock(d_->mutex);
    d_->box->touchMoves.append(touches);
    // touchCalls keeps begins, moves and ends in one list, so their order can be told; touchMoves
    // has the moves alone.
    d_->box->touchCalls.append({ QJDeviceRecord::TouchCall::Kind::move, touches });
    d_->touches = touches;
}

void QJDevice::touchEnd()
{
    std::lock_guard lock(d_->mutex);
    ++d_->record.touchEnds;
    d_->box->touchCalls.append({ QJDeviceRecord::TouchCall::Kind::end, {} });
    d_->touches.clear();
}

void QJDevice::sendFunctionKey(int key, int state)
{
    std::lock_guard lock(d_->mutex);
    d_->record.functionKeys.append({ key, state });
    // A key-up is recorded but has no effect. A down (1) followed by an up (2) thus acts once,
    // just as a press and release (0) does.
    if (state == 2)
        return;
    // Takes the last character off, "ab" becoming "a"; on empty text chop does nothing.
    if (key == keyBackSpace)
        d_->record.typedText.chop(1);
    else if (key == keyHome)
        SdkRuntime::instance().withSettings([&](SdkRuntime::Settings& settings) {
            settings.foregroundApps.setPackage(d_->record.deviceID, ForegroundApps::launcherPackage);
        });
}

void QJDevice::sendText(const QString& text)
{
    std::lock_guard lock(d_->mutex);
    d_->record.texts.append(text);
    // typedText is what the phone's text field would hold and shrinks with backspace, while texts
    // keeps each call as it came.
    d_->record.typedText += text;
}

void QJDevice::sendClipdata(const QString& text)
{
    std::lock_guard lock(d_->mutex);
    d_->record.clipboards.append(text);
    // Holds the latest text only; the record above keeps the whole sequence.
    d_->clipboard = text;
}

void QJDevice::refreshToken(const QString& token)
{
    std::lock_guard lock(d_->mutex);
    // The token is only noted; the shared parameter object from config() is not updated.
    d_->record.refreshedTokens.append(token);
}

void QJDevice::kickoutOther()
{
    std::lock_guard lock(d_->mutex);
    ++d_->record.kickoutOtherCount;
}

void QJDevice::switchVideoQuality(int bitrateKbps)
{
    std::lock_guard lock(d_->mutex);
    d_->record.bitrates.append(bitrateKbps);
}

void QJDevice::switchIme(int type, int custemIME)
{
    std::lock_guard lock(d_->mutex);
    d_->record.imeSwitches.append({ type, custemIME });
}

void QJDevice::mute(bool muted)
{
    std::lock_guard lock(d_->mutex);
    d_->record.mutes.append(muted);
    // The current state, beside the record's history of requests.
    d_->muted = muted;
}

void QJDevice::switchSystemLocale(const QString& locale)
{
    std::lock_guard lock(d_->mutex);
    d_->record.locales.append(locale);
}

void QJDevice::shake()
{
    std::lock_guard lock(d_->mutex);
    ++d_->record.shakes;
}

void QJDevice::sendAdbCommand(const QString& command, ErrorCompletion completion)
{
    {
        // Recorded at the time of the call, so the command is listed even if its answer turns out
        // to be an error. The block ends the lock before the answer is queued.
        std::lock_guard lock(d_->mutex);
        d_->record.shellCommands.append(command);
    }
    answerError(shared_from_this(), QStringLiteral("sendAdbCommand"), std::move(completion),
        [command](QJDevice* self) { runShellLine(self->config()->deviceID(), command); });
}

void QJDevice::sendAdbCommandForResult(const QString& command,
    std::function<void(const std::optional<QJError>&, const std::optional<QString>&)> completion)
{
    {
        std::lock_guard lock(d_->mutex);
        d_->record.shellCommands.append(command);
    }
    answerLater(shared_from_this(), [command, completion = std::move(completion)](QJDevice* self) {
        if (!completion)
            return;
        if (!self)
            return completion(closedDeviceError(), std::nullopt);
        // Returns before runShellLine, so an "am start" that is scripted to fail does not bring
        // its app forward.
        if (auto failure = scriptedFailure(self, QStringLiteral("sendAdbCommandForResult")))
            return completion(failure, std::nullopt);
        const QString deviceID = self->config()->deviceID();
        runShellLine(deviceID, command);
        // Any other command succeeds with an empty text rather than no text, which tells success
        // without output from failure.
        if (!command.startsWith(QStringLiteral("dumpsys window")))
            return completion(std::nullopt, QString());
        const QString package = SdkRuntime::instance().withSettings(
            [&](SdkRuntime::Settings& settings) { return settings.foregroundApps.package(deviceID); });
        // For "game.demo" the activity is "game.demo.MainActivity"; the launcher has a fixed class
        // name instead.
        const QString activity = package == ForegroundApps::launcherPackage
            ? QStringLiteral("com.android.launcher3.Launcher")
            : package + QStringLiteral(".MainActivity");
        // Both values are filled in by one arg() call, so a percent sign inside the package is not
        // taken for a placeholder. For the demo app both lines contain
        // "game.demo/game.demo.MainActivity".
        completion(std::nullopt,
            QStringLiteral(
                "  mCurrentFocus=Window{3f2a1c u0 %1/%2}\n  mFocusedApp=ActivityRecord{91b7e u0 %1/%2 t12}\n")
                .arg(package, activity));
    });
}

void QJDevice::queryDiskDetail(MapCompletion completion)
{
    {
        std::lock_guard lock(d_->mutex);
        ++d_->record.diskQueries;
    }
    // The LL is needed: 64 << 30 is 68719476736, too large for a 32-bit int. Used and free add up
    // to the total, 21 + 43 = 64.
    const QVariantMap disk { { QStringLiteral("total"), 64LL << 30 }, { QStringLiteral("used"), 21LL << 30 },
        { QStringLiteral("free"), 43LL << 30 }, { QStringLiteral("alarm"), false } };
    answerValue(shared_from_this(), QStringLiteral("queryDiskDetail"), disk, std::move(completion));
}

void QJDevice::getResourceDetail(MapCompletion completion)
{
    // The resolution has to agree with the screen size that connectSimulatedDevice reports.
    const QVariantMap resources { { QStringLiteral("cpu"), 8 }, { QStringLiteral("memory"), 8LL << 30 },
        { QStringLiteral("resolution"), QStringLiteral("720x1280") } };
    answerValue(shared_from_this(), QStringLiteral("getResourceDetail"), resources, std::move(completion));
}

void QJDevice::getAppForStart(TextCompletion completion)
{
    answerValue(shared_from_this(), QStringLiteral("getAppForStart"), appListText(), std::move(completion));
}

void QJDevice::getAppForUninstall(TextCompletion completion)
{
    answerValue(shared_from_this(), QStringLiteral("getAppForUninstall"), appListText(), std::move(completion));
}

void QJDevice::transferWithUrl(const QString& url, ErrorCompletion completion)
{
    {
        std::lock_guard lock(d_->mutex);
        // Nothing is fetched: the call succeeds unless the device is closed or a failure is
        // scripted.
        d_->record.transferUrls.append(url);
    }
    answerError(shared_from_this(), QStringLiteral("transferWithUrl"), std::move(completion));
}

void QJDevice::installWithUrl(const QString& url, ErrorCompletion completion)
{
    {
        std::lock_guard lock(d_->mutex);
        // The URL is only noted, and the app lists stay the same after an install.
        d_->record.installUrls.append(url);
    }
    answerError(shared_from_this(), QStringLiteral("installWithUrl"), std::move(completion));
}

void QJDevice::getPreview(const QJSizeObc& size, int quality, int format,
    std::function<void(const std::shared_ptr<QJImageObc>&, const std::optional<QJError>&)> completion)
{
    {
        std::lock_guard lock(d_->mutex);
        // Counts requests, including those that end in an error.
        ++d_->record.previews;
    }
    answerLater(shared_from_this(), [size, quality, format, completion = std::move(completion)](QJDevice* self) {
        if (!completion)
            return;
        if (!self)
            return completion(nullptr, closedDeviceError());
        if (auto failure = scriptedFailure(self, QStringLiteral("getPreview")))
            return completion(nullptr, failure);
        // A scripted reply holding an invalid value means neither image nor error. A valid one is
        // not used, and the screen is painted as usual.
        if (auto reply = SdkRuntime::instance().reply(self->config()->deviceID(), QStringLiteral("getPreview"));
            reply && !reply->isValid())
            return completion(nullptr, std::nullopt);
        static const char* const formats[] = { "jpg", "webp", "png" };
        // The format is the index into the table above, so it must be checked before it is used.
        if (format < 0 || format > 2)
            return completion(nullptr, invalidArgument(QStringLiteral("Unknown preview format.")));
        QImage frame;
        QJRotationObc rotation;
        {
            // Image and rotation are read under one lock so that they belong together; the slow
            // scaling and encoding happen after it is released.
            std::lock_guard lock(self->state().mutex);
            frame = self->state().paintScreen();
            rotation = self->state().rotation;
        }
        // The size is a box to fit into: a 720x1280 frame asked for at 360x1280 becomes 360x640.
        // If either side is 0 the frame keeps its full size.
        if (size.width() > 0 && size.height() > 0)
            frame = frame.scaled(int(size.width()), int(size.height()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, formats[format]);
        if (quality >= 0 && quality <= 100)
            writer.setQuality(quality);
        // Writing fails when Qt has no plug-in for the format, which can be the case for WebP.
        if (!writer.write(frame))
            return completion(nullptr, QJError { QJErrorDomain, -4, writer.errorString() });
        // Taken from the image, since keeping the aspect ratio can make it smaller than the
        // requested size.
        QJSizeObc actual;
        actual.setWidth(uint32_t(frame.width()));
        actual.setHeight(uint32_t(frame.height()));
        completion(std::make_shared<QJImageObc>(actual, format, rotation, rotation, bytes), std::nullopt);
    });
}

void QJDevice::transferFileEx(const QJTransFileParamObc& params, ErrorCompletion completion)
{
    // The parameters are judged during the call, but a refusal is reported later through the
    // completion like any other answer.
    std::optional<QJError> refused;
    {
        std::lock_guard lock(d_->mutex);
        if ((params.type() != 0 && params.type() != 1) || params.url().isEmpty() || params.taskID().isEmpty())
            refused = invalidArgument(QStringLiteral("Invalid transfer parameters."));
        else if (d_->tasks.contains(params.taskID()))
            refused = invalidArgument(QStringLiteral("The task exists already."));
        else {
            d_->record.transferTaskIDs.append(params.taskID());
            State::TransferTask task;
            task.type = params.type();
            // Progress counts from this call, not from the moment the completion is answered.
            task.started.start();
            d_->tasks.insert(params.taskID(), task);
        }
    }
    answerLater(shared_from_this(), [refused, completion = std::move(completion)](QJDevice* self) {
        if (!completion)
            return;
        if (!self)
            return completion(closedDeviceError());
        // A refusal goes before a scripted failure.
        completion(refused ? refused : scriptedFailure(self, QStringLiteral("transferFileEx")));
    });
}

void QJDevice::queryTransFileTask(const QString& taskID,
    std::function<void(const std::optional<QJTransFileStatusObc>&, const std::optional<QJError>&)> completion)
{
    answerLater(shared_from_this(), [taskID, completion = std::move(completion)](QJDevice* self) {
        if (!completion)
            return;
        if (!self)
            return completion(std::nullopt, closedDeviceError());
        if (auto failure = scriptedFailure(self, QStringLiteral("queryTransFileTask")))
            return completion(std::nullopt, failure);
        // Copied out under the lock, so the completion is called without holding it.
        std::optional<State::TransferTask> task;
        {
            std::lock_guard lock(self->state().mutex);
            if (self->state().tasks.contains(taskID))
                task = self->state().tasks.value(taskID);
        }
        if (!task)
            return completion(std::nullopt, invalidArgument(QStringLiteral("Unknown task.")));
        // Download over three steps, then for type 1 installation over two more.
        const int step = SdkRuntime::instance().withSettings([](SdkRuntime::Settings& s) { return s.transferStepMs; });
        // With a step of 1000 ms the download lasts 3000 and the installation 2000. A query at
        // 1500 reports 50 percent, one at 4000 reports installing for 1000, and from 5000 on it is
        // installed. The step is read at each query, so changing it also shifts tasks already
        // started.
        const uint64_t elapsed = uint64_t(task->started.elapsed());
        const uint64_t download = uint64_t(3 * step);
        const uint64_t install = uint64_t(2 * step);
        // With a step of 0 this unsigned comparison is false, so the division by zero is not
        // reached.
        if (elapsed < download)
            return completion(QJTransFileStatusObc(QJTransFileStatusObc::downloading, elapsed,
                                  100.0 * double(elapsed) / double(download), 0),
                std::nullopt);
        // A download-only task stays here for good, with its time held at the full download
        // length.
        if (task->type == 0)
            return completion(QJTransFileStatusObc(QJTransFileStatusObc::downloaded, download, 100.0, 0), std::nullopt);
        if (elapsed < download + install)
            return completion(
                QJTransFileStatusObc(QJTransFileStatusObc::installing, download, 100.0, elapsed - download),
                std::nullopt);
        completion(QJTransFileStatusObc(QJTransFileStatusObc::installed, download, 100.0, install), std::nullopt);
    });
}
