#pragma once

#include "qel/Platform/Error.h"
#include "qel/Platform/KeptText.h"
#include "qel/Platform/SerialQueue.h"
#include "qel/Services/SettingKey.h"
#include "qel/Services/SettingsDocument.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace qel {

// The one settings store: every value a text under a key text. Answers come from memory
// at once; the file (one JSON object, replaced atomically) follows on a queue of its own,
// the writes that arrive while one runs, or before the spacing has passed, folded into the
// next. Keys may hold any character ("/" included). Safe from any thread.
class SettingsManager {
public:
    // `filePath` is the store's file; it is made (owner-only) on the first write. A file
    // that does not parse is set aside; one that cannot be read is left as it is and never
    // written: the store then keeps its values in memory only.
    // During a burst of writes, saves begin at most once every `saveSpacing`; the first write
    // after a quiet spell is saved at once.
    explicit SettingsManager(QString filePath, std::chrono::milliseconds saveSpacing = std::chrono::milliseconds(20));
    // Writes what is still pending.
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;
    static SettingsManager& shared();
    static QString defaultFilePath();

    // An absent value removes the key. Read back at once; in the file shortly after.
    void set(const std::optional<QString>& value, SettingKey key);
    void set(const std::optional<QString>& value, const QString& keyName);
    std::optional<QString> string(SettingKey key) const;
    std::optional<QString> string(const QString& keyName) const;

    // Returns once every write made before the call is in the file (or has failed), without
    // waiting out the spacing: before the process ends, and before a reader of the file looks.
    void flush();

    // Removes what a save cut short by the end of a process left beside the file. Only the
    // running client calls it: no other process then replaces the file.
    void removeLeftovers();

    const QString& filePath() const { return filePath_; }

private:
    void load();
    void saveLatest();
    std::optional<Error> keepFolder() const;

    QString filePath_;
    mutable std::mutex mutex_;
    QHash<QString, KeptText> values_;
    // What changed since the last save took it: the key's latest value, or its removal (at
    // first, every value read from the file).
    SettingsDocument::Changes changes_;
    bool saveQueued_ = false;
    const std::chrono::milliseconds saveSpacing_;
    std::chrono::steady_clock::time_point lastSaveStart_;
    // A flush waits for the queued save: it begins without waiting out the spacing.
    bool flushing_ = false;
    std::condition_variable flushWanted_;
    // The file's text, kept between saves on the writer so that a save encodes only what
    // changed.
    SettingsDocument document_;
    // The file exists but could not be read: writing would lose what it holds.
    bool keepFile_ = false;
    // Last member, so it is destroyed first: its thread has ended before the rest goes.
    SerialQueue writer_ { QStringLiteral("qel.SettingsManager.writer") };
};

} // namespace qel
