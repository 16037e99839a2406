#include "qel/Services/SettingsManager.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace qel {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions modeBits = ownerOnlyFolder | QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

SettingsManager::SettingsManager(QString filePath, std::chrono::milliseconds saveSpacing)
    : filePath_(std::move(filePath))
    , saveSpacing_(saveSpacing)
{
    load();
}

SettingsManager::~SettingsManager()
{
    flush();
}

SettingsManager& SettingsManager::shared()
{
    static SettingsManager manager(defaultFilePath());
    return manager;
}

QString SettingsManager::defaultFilePath()
{
    return Paths::configHome() + QLatin1Char('/') + QLatin1String(BuildValues::bundleIdentifier)
        + QStringLiteral("/defaults.json");
}

void SettingsManager::load()
{
    QFile file(filePath_);
    if (!file.exists())
        return;
    // Only what was read can be judged damaged; a file kept from us (its mode, a folder in
    // its place, a failing disk) may hold every setting, so it stays as it is.
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    if (!opened || file.error() != QFile::NoError) {
        keepFile_ = true;
        Diagnostics::line(QStringLiteral("❌ 设置文件无法打开: %1 (%2)，本次使用默认设置，不写回该文件")
                              .arg(filePath_, file.errorString()));
        return;
    }
    file.close();
    const auto parsed = Json::parse(bytes);
    if (!parsed || !parsed->isObject()) {
        // Keep the damaged store for inspection rather than silently overwriting it.
        const std::optional<QString> aside = FileWriter::setAside(filePath_);
        Diagnostics::line(QStringLiteral("❌ 设置文件无法读取，已另存为 %1%2")
                              .arg(aside.value_or(filePath_), aside ? QString() : QStringLiteral(" (另存失败)")));
        return;
    }
    const QJsonObject object = parsed->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A number reads as its text; other kinds read as absent.
        std::optional<QString> text;
        if (it->isString())
            text = it->toString();
        else if (const std::optional<qint64> integer = Json::asInt(*it))
            text = QString::number(*integer);
        else if (it->isDouble())
            text = QString::number(it->toDouble(), 'g', 17);
        if (!text)
            continue;
        values_.insert(it.key(), KeptText(*text));
        changes_.insert(it.key(), *text);
    }
}

void SettingsManager::saveLatest()
{
    SettingsDocument::Changes changes;
    {
        std::unique_lock lock(mutex_);
        // A save is made durable, which costs far more than encoding it: during a burst, saves
        // begin at most once a spacing apart. A flush does not wait.
        flushWanted_.wait_until(lock, lastSaveStart_ + saveSpacing_, [this] { return flushing_; });
        flushing_ = false;
        lastSaveStart_ = std::chrono::steady_clock::now();
        // A write arriving from here on queues the next save, which will carry it.
        saveQueued_ = false;
        changes.swap(changes_);
    }
    document_.apply(changes);
    std::optional<Error> error = keepFolder();
    // A failure keeps the earlier file whole; the document keeps the changes for the next save.
    if (!error)
        error = FileWriter::replace(filePath_, document_.text(), FileWriter::ownerOnly);
    if (error)
        Diagnostics::line(QStringLiteral("❌ 设置写入失败: %1 (%2)").arg(filePath_, error->localizedDescription()));
}

// The store's folder is made owner-only; it is touched only when it is missing or its mode
// has changed since.
std::optional<Error> SettingsManager::keepFolder() const
{
    const QString folder = QFileInfo(filePath_).absolutePath();
    const QFileInfo info(folder);
    if (info.isDir() && (info.permissions() & modeBits) == ownerOnlyFolder)
        return std::nullopt;
    if (!QDir().mkpath(folder))
        return Error(
            QStringLiteral("QFileDevice"), QFileDevice::WriteError, QStringLiteral("无法创建文件夹 ") + folder);
    QFile::setPermissions(folder, ownerOnlyFolder);
    return std::nullopt;
}

void SettingsManager::removeLeftovers()
{
    writer_.sync([this] { FileWriter::removeLeftovers(filePath_); });
}

void SettingsManager::set(const std::optional<QString>& value, SettingKey key)
{
    set(value, settingKeyText(key));
}

void SettingsManager::set(const std::optional<QString>& value, const QString& keyName)
{
    std::lock_guard lock(mutex_);
    if (value)
        values_.insert(keyName, KeptText(*value));
    else
        values_.remove(keyName);
    if (keepFile_)
        return;
    changes_.insert(keyName, value);
    if (saveQueued_)
        return;
    saveQueued_ = true;
    writer_.async([this] { saveLatest(); });
}

void SettingsManager::flush()
{
    {
        std::lock_guard lock(mutex_);
        flushing_ = saveQueued_;
    }
    flushWanted_.notify_one();
    writer_.sync([] {});
}

std::optional<QString> SettingsManager::string(SettingKey key) const
{
    return string(settingKeyText(key));
}

std::optional<QString> SettingsManager::string(const QString& keyName) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(keyName);
    if (it == values_.constEnd())
        return std::nullopt;
    return it->text();
}

} // namespace qel
