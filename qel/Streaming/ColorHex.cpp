/*
 * Turns a hexadecimal colour text into a QColor: marks are stripped, short forms doubled, the
 * length checked, and the number scanned and split into bytes. A wrong length or a text with no
 * leading digit gives fully transparent black, so callers get no separate error.
 */
#include "qel/Streaming/ColorHex.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <cstdint>

namespace qel {

namespace {

// User-perceived characters, not code units.
QStringList graphemes(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Reads leading hexadecimal digits as a scanner does: leading white space is skipped and the
// number ends at the first character that is not a digit. None when no digit starts it.
std::optional<uint64_t> scanHex(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    uint64_t value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 16 + 15 = 31.
        value = (value << 4) | static_cast<uint64_t>(digit);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return value;
}

// Byte 0 is the lowest: for 0xFF8000, byte 2 gives 1.0 and byte 1 gives 128 / 255, about 0.502.
double byteAt(uint64_t value, int byte)
{
    return static_cast<double>((value >> (8 * byte)) & 0xFF) / 255.0;
}

} // namespace

QColor colorFromHex(const QString& hex, double alpha)
{
    const QColor clear = QColor::fromRgbF(0, 0, 0, 0);
    QString text = hex.trimmed();
    text.remove(QStringLiteral("#"));
    text.remove(QStringLiteral("0x"), Qt::CaseInsensitive);

    QStringList characters = graphemes(text);
    // "F80" becomes "FF8800" and "F80C" becomes "FF8800CC", so the length check below sees only
    // full forms.
    if (characters.size() == 3 || characters.size() == 4) {
        QString doubled;
        for (const QString& character : characters)
            doubled += character + character;
        text = doubled;
        characters = graphemes(text);
    }
    const qsizetype count = characters.size();
    if (count != 6 && count != 8)
        return clear;
    const auto value = scanHex(text);
    if (!value)
        return clear;
    // Eight digits read as red, green, blue, alpha; the text's own alpha then wins and the alpha
    // argument is ignored.
    if (count == 8)
        return QColor::fromRgbF(byteAt(*value, 3), byteAt(*value, 2), byteAt(*value, 1), byteAt(*value, 0));
    return QColor::fromRgbF(byteAt(*value, 2), byteAt(*value, 1), byteAt(*value, 0), alpha);
}

} // namespace qel
