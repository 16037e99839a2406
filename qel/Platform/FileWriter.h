#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace qel {

// The one way the client writes a file. Every write and the final close are checked; a
// failure carries the system's reason ("No space left on device", never "Unknown error");
// and a write that fails takes back what it wrote: a new file is removed, an appended one
// cut back to where it ended. A writer dropped before finish() takes back its writes too.
class FileWriter {
public:
    enum class Mode {
        create, // a new file only: never replaces one that exists
        truncate, // a new file, or an existing one emptied
        append, // after the file's end (made when missing)
    };
    static constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions readable = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    // Opens at once; see error() when it did not open.
    FileWriter(const QString& path, Mode mode, QFileDevice::Permissions permissions = readable);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    // Every byte, or false with error() set and the writes taken back.
    bool write(const QByteArray& bytes);
    // Closes the file; false (and the writes taken back) when the close fails.
    bool finish();
    // Takes back what was written and closes.
    void discard();
    // The first failure: domain "QFileDevice", the file error as code, the system's reason as
    // text and the path in userInfo "path".
    const std::optional<Error>& error() const { return error_; }

    // Replaces the file whole (a temporary file beside it, renamed over it once every byte is
    // on disk), so that a failure leaves the earlier file as it was.
    static std::optional<Error> replace(
        const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = readable);
    // Copies a file's bytes and permissions to a new or emptied target.
    static std::optional<Error> copy(const QString& source, const QString& target);

    // Moves a damaged file (or folder) out of the way, beside it, as "<name>.damaged-<UTC
    // time>" (with "-<n>" after it when that is taken), so that nothing writes over it; the
    // new path, or nothing when it could not be moved.
    static std::optional<QString> setAside(const QString& path);

    // Removes what an interrupted replace() of the file left beside it (its temporary
    // files). Only for a file that no other running process replaces.
    static void removeLeftovers(const QString& path);
    // The same for every file in the folder whose name ends in the suffix.
    static void removeLeftovers(const QString& folder, const QString& nameSuffix);

private:
    void fail();
    void takeBack();

    QFile file_;
    Mode mode_;
    qint64 startSize_ = 0;
    std::optional<Error> error_;
};

} // namespace qel
