#include "qel/Platform/DiagnosticsLine.h"

#include <charconv>
#include <cstring>
#include <span>

namespace qel {

namespace {

// What each piece of a record is: a kind's byte, then what it holds.
enum Kind : char {
    literalKind = 'L', // the text's address and size
    numberKind = 'N', // the number
    textKind = 'T', // the count of UTF-16 units, the units (from an even offset)
    quotedKind = 'Q', // the same, quoted when written
    jsonKind = 'J', // the count of parts, then each part: latin1Kind or textKind
    latin1Kind = 'A', // the count of bytes, the bytes
    longKind = 'S', // the index of a long text kept aside, quoted when written
    formattedKind = 'F', // the formatter's address, the value's size (a byte), the value
};

struct Literal {
    const char* bytes;
    qsizetype size;
};

// Longer texts are kept aside instead of copied: their quote cuts them anyway.
constexpr qsizetype copiedUnits = quotedInputCharacters;

// Reads a record piece by piece.
class Reader {
public:
    explicit Reader(QByteArrayView record)
        : begin_(record.data())
        , at_(begin_)
        , end_(record.data() + record.size())
    {
    }
    // The next piece's kind, or 0 at the end (the record's padding is zeros).
    char kind() { return at_ < end_ ? *at_++ : 0; }
    template <typename Value> Value value()
    {
        Value value;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    QString units()
    {
        const auto count = value<qsizetype>();
        at_ += (at_ - begin_) % 2;
        const auto* units = reinterpret_cast<const QChar*>(at_);
        at_ += count * 2;
        return QString::fromRawData(units, count);
    }
    const char* bytes(qsizetype count)
    {
        const char* bytes = at_;
        at_ += count;
        return bytes;
    }
    QLatin1String latin1()
    {
        const auto count = value<qsizetype>();
        const char* bytes = at_;
        at_ += count;
        return QLatin1String(bytes, count);
    }

private:
    const char* begin_;
    const char* at_;
    const char* end_;
};

} // namespace

void DiagnosticsLine::appendBytes(const void* bytes, qsizetype size)
{
    // An empty text's units may be a null pointer, which memcpy must not be given.
    if (size == 0)
        return;
    const qsizetype words = (size_ + size + qsizetype(sizeof(quint64)) - 1) / qsizetype(sizeof(quint64));
    if (words > words_.size())
        words_.resize(words, 0);
    std::memcpy(reinterpret_cast<char*>(words_.data()) + size_, bytes, size_t(size));
    size_ += size;
}

template <typename Value> void DiagnosticsLine::appendPiece(char kind, const Value& value)
{
    // One write a piece: a line is made of many small ones.
    char piece[1 + sizeof value];
    piece[0] = kind;
    std::memcpy(piece + 1, &value, sizeof value);
    appendBytes(piece, sizeof piece);
}

void DiagnosticsLine::appendFormatted(Formatter format, const void* value, qsizetype size)
{
    char head[1 + sizeof format + 1];
    head[0] = formattedKind;
    std::memcpy(head + 1, &format, sizeof format);
    head[1 + sizeof format] = char(quint8(size));
    appendBytes(head, sizeof head);
    appendBytes(value, size);
}

void DiagnosticsLine::appendLiteral(const char* bytes, qsizetype size)
{
    appendPiece(literalKind, Literal { bytes, size });
}

void DiagnosticsLine::appendUnits(char kind, QStringView text)
{
    appendPiece(kind, text.size());
    // The units start at an even offset, where the reader looks for them.
    if (size_ % 2) {
        const char padding = 0;
        appendBytes(&padding, 1);
    }
    appendBytes(text.utf16(), text.size() * 2);
}

void DiagnosticsLine::appendLongText(const QString& text)
{
    appendPiece(longKind, longTexts_.size());
    longTexts_.append(text);
}

DiagnosticsLine& DiagnosticsLine::operator<<(const QString& text) &
{
    appendUnits(textKind, text);
    return *this;
}

DiagnosticsLine& DiagnosticsLine::operator<<(qint64 number) &
{
    appendPiece(numberKind, number);
    return *this;
}

DiagnosticsLine& DiagnosticsLine::quoted(const QString& text) &
{
    if (text.size() > copiedUnits)
        appendLongText(text);
    else
        appendUnits(quotedKind, text);
    return *this;
}

DiagnosticsLine& DiagnosticsLine::quotedJsonText(const QList<JsonPart>& parts) &
{
    appendJsonParts(parts.constData(), parts.size());
    return *this;
}

DiagnosticsLine& DiagnosticsLine::quotedJsonText(std::initializer_list<JsonPart> parts) &
{
    appendJsonParts(parts.begin(), qsizetype(parts.size()));
    return *this;
}

void DiagnosticsLine::appendJsonParts(const JsonPart* parts, qsizetype count)
{
    appendPiece(jsonKind, count);
    for (const JsonPart& part : std::span(parts, size_t(count))) {
        if (const auto* latin1 = std::get_if<QLatin1String>(&part)) {
            appendPiece(latin1Kind, latin1->size());
            appendBytes(latin1->data(), latin1->size());
        } else if (const QString& text = std::get<QString>(part); text.size() > copiedUnits) {
            appendLongText(text);
        } else {
            appendUnits(textKind, text);
        }
    }
}

void DiagnosticsLine::appendUtf8(QByteArray& out, QByteArrayView record, const QString* longTexts)
{
    Reader reader(record);
    for (char kind; (kind = reader.kind()) != 0;) {
        switch (kind) {
        case literalKind: {
            const auto literal = reader.value<Literal>();
            out.append(literal.bytes, literal.size);
            break;
        }
        case numberKind:
            appendNumber(out, reader.value<qint64>());
            break;
        case textKind:
            out += reader.units().toUtf8();
            break;
        case quotedKind:
            out += quotedInput(reader.units()).toUtf8();
            break;
        case longKind:
            out += quotedInput(longTexts[reader.value<qsizetype>()]).toUtf8();
            break;
        case formattedKind: {
            const auto format = reader.value<Formatter>();
            const auto size = quint8(reader.value<char>());
            format(out, reader.bytes(size));
            break;
        }
        case jsonKind: {
            QList<JsonPart> parts(reader.value<qsizetype>());
            for (JsonPart& part : parts) {
                const char partKind = reader.kind();
                if (partKind == latin1Kind)
                    part = reader.latin1();
                else if (partKind == longKind)
                    part = longTexts[reader.value<qsizetype>()];
                else
                    part = reader.units();
            }
            out += qel::quotedJsonText(parts).toUtf8();
            break;
        }
        }
    }
}

void DiagnosticsLine::appendNumber(QByteArray& out, qint64 number)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
}

QString DiagnosticsLine::text() const
{
    QByteArray bytes;
    appendUtf8(bytes);
    return QString::fromUtf8(bytes);
}

} // namespace qel
