/*
 * Cleans text for use as a file name, cuts extensions and joins a name to a folder. The three
 * functions share no state, and only the last asks the file system anything.
 */
#include "qel/KeyMapping/Files/KeyMappingFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringView>

namespace qel {

namespace {

bool replacedInFileNames(char32_t c)
{
    if (c == U'/' || c == U'\\' || c == U':' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString sanitizedFileName(const QString& text)
{
    QString result;
    result.reserve(text.size());
    // Walks code points, not UTF-16 units, so a format character stored as a surrogate pair gives
    // one underscore, not two.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (replacedInFileNames(c))
            result += QLatin1Char('_');
        else
            result += QString::fromUcs4(&c, 1);
    }
    return result;
}

QString deletingPathExtension(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    const qsizetype componentStart = text.lastIndexOf(QLatin1Char('/')) + 1;
    // In "a.b/c" the dot (1) lies before the component's start (4), so the text stays whole;
    // "a/b.txt" has dot 3 and start 2 and gives "a/b".
    if (dot <= componentStart || dot == text.size() - 1)
        return text;
    return text.left(dot);
}

std::optional<QString> fileInFolder(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return std::nullopt;
    const QString path = QDir(folder).filePath(name);
    // A link planted in the folder must not lead out of it.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps "/data/plans2" from counting as inside "/data/plans". A dangling
        // link has an empty canonical path and is refused.
        if (target.isEmpty() || root.isEmpty() || !target.startsWith(root + QLatin1Char('/')))
            return std::nullopt;
    }
    return path;
}

} // namespace qel
