#pragma once

#include "qel/Services/SettingKey.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace qel {

// The one settings store: every value a text under a key text, written through to
// a file of its own at every write. Keys may hold any character ("/" included).
class SettingsManager {
public:
    // `filePath` is the store's file; it is made (owner-only) on the first write.
    explicit SettingsManager(QString filePath);
    static SettingsManager& shared();
    static QString defaultFilePath();

    // An absent value removes the key. Durable before the call returns.
    void set(const std::optional<QString>& value, SettingKey key);
    void set(const std::optional<QString>& value, const QString& keyName);
    std::optional<QString> string(SettingKey key) const;
    std::optional<QString> string(const QString& keyName) const;

    const QString& filePath() const { return filePath_; }

private:
    void load();
    bool save() const;

    QString filePath_;
    mutable std::mutex mutex_;
    QHash<QString, QString> values_;
};

} // namespace qel
