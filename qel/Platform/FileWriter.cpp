/*
 * Writes files so that a failed or abandoned write is undone. A FileWriter opens its file on
 * construction, takes bytes through write() and must end with finish(); until then the destructor
 * takes the writes back. A failure goes through fail(), which records the error and closes the
 * file, so an open file_ is what marks a writer as still usable. replace() relies on QSaveFile
 * instead, and copy() runs the normal writer in truncate mode.
 */
#include "qel/Platform/FileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace qel {

namespace {

constexpr qint64 copyChunkBytes = 1 << 20;

Error errorOf(const QFileDevice& file)
{
    return Error(QStringLiteral("QFileDevice"), static_cast<int>(file.error()), file.errorString(),
        { { QStringLiteral("path"), file.fileName() } });
}

// Every byte, or false with the device's error set. The device is unbuffered, so each call
// reaches the system; a short write (the disk filled up in the middle) reports no error of
// its own, so the rest is written again and that call fails with the system's reason.
bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

void removeMatching(const QString& folder, const QRegularExpression& name)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // The Files filter also lets through links that lead to files; these are left alone. A
        // file that cannot be removed is skipped without a report.
        if (!entry.isSymLink() && name.match(entry.fileName()).hasMatch())
            QFile::remove(entry.filePath());
    }
}

// A temporary file of a replace: the final name, a dot and six random letters or digits.
QString leftoverPattern(const QString& finalName)
{
    return QStringLiteral("^") + finalName + QStringLiteral("\\.[A-Za-z0-9]{6}$");
}

} // namespace

FileWriter::FileWriter(const QString& path, Mode mode, QFileDevice::Permissions permissions)
    : file_(path)
    , mode_(mode)
{
    // Unbuffered makes a full disk show up in write() itself instead of at a later flush.
    QIODevice::OpenMode openMode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    switch (mode) {
    case Mode::create:
        openMode |= QIODevice::NewOnly;
        break;
    case Mode::truncate:
        openMode |= QIODevice::Truncate;
        break;
    case Mode::append:
        openMode |= QIODevice::Append;
        break;
    }
    // The permissions take effect only when this call creates the file. When opening fails the
    // file is not open, so the destructor does not delete an existing file that create mode
    // refused.
    if (!file_.open(openMode, permissions)) {
        error_ = errorOf(file_);
        return;
    }
    startSize_ = mode == Mode::append ? file_.size() : 0;
}

FileWriter::~FileWriter()
{
    discard();
}

bool FileWriter::write(const QByteArray& bytes)
{
    if (!file_.isOpen())
        return false;
    if (writeAll(file_, bytes))
        return true;
    fail();
    return false;
}

bool FileWriter::finish()
{
    if (!file_.isOpen())
        return false;
    file_.close();
    // The close can report an error that no write showed, so success is decided only after it.
    if (file_.error() == QFileDevice::NoError)
        return true;
    fail();
    return false;
}

void FileWriter::discard()
{
    if (file_.isOpen())
        takeBack();
}

void FileWriter::fail()
{
    // The error is copied before takeBack() closes the file and can change its error state.
    if (!error_)
        error_ = errorOf(file_);
    takeBack();
}

void FileWriter::takeBack()
{
    file_.close();
    // startSize_ is taken once, at opening. If a file of 100 bytes gets two appends of 30 and a
    // third fails, it is cut back to 100, so the successful appends go as well.
    if (mode_ == Mode::append)
        QFile::resize(file_.fileName(), startSize_); // back to the end of the last whole write
    else
        QFile::remove(file_.fileName());
}

std::optional<Error> FileWriter::replace(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return errorOf(file);
    // Set on the temporary file, which carries them along when it is renamed to the final name.
    file.setPermissions(permissions);
    // Without a commit the temporary file is discarded and the earlier file stays.
    if (!writeAll(file, bytes) || !file.commit())
        return errorOf(file);
    return std::nullopt;
}

std::optional<Error> FileWriter::copy(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return errorOf(input);
    FileWriter output(target, Mode::truncate, input.permissions());
    if (output.error())
        return output.error();
    // The file passes through in chunks of at most 1 MiB, so its size does not decide the memory
    // used. Each early return destroys the unfinished output, which removes the partial target.
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(copyChunkBytes);
        // A failed read gives an empty chunk, which write() would accept as a success, so the
        // input's error is checked first.
        if (input.error() != QFileDevice::NoError)
            return errorOf(input);
        if (!output.write(chunk))
            return output.error();
    }
    if (!output.finish())
        return output.error();
    return std::nullopt;
}

std::optional<QString> FileWriter::setAside(const QString& path)
{
    const QString stamped = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = stamped;
    // exists() follows links and is false for a dangling one, hence the second test. The stamp
    // counts whole seconds, so a second call within the same second moves on to "-1", then "-2".
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stamped + QStringLiteral("-%1").arg(n);
    if (!QDir().rename(path, aside))
        return std::nullopt;
    return aside;
}

void FileWriter::removeLeftovers(const QString& path)
{
    const QFileInfo info(path);
    removeMatching(
        info.absolutePath(), QRegularExpression(leftoverPattern(QRegularExpression::escape(info.fileName()))));
}

void FileWriter::removeLeftovers(const QString& folder, const QString& nameSuffix)
{
    // ".+" asks for at least one character before the suffix: with ".json", "x.json.Ab12cD"
    // matches and ".json.Ab12cD" does not.
    removeMatching(
        folder, QRegularExpression(leftoverPattern(QStringLiteral(".+") + QRegularExpression::escape(nameSuffix))));
}

} // namespace qel
