#include "qel/Platform/QuotedInput.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel {

namespace {

bool isHighSurrogate(char16_t unit)
{
    return (unit & 0xFC00) == 0xD800;
}

bool isLowSurrogate(char16_t unit)
{
    return (unit & 0xFC00) == 0xDC00;
}

bool startsPair(QStringView text, qsizetype at)
{
    return isHighSurrogate(text[at].unicode()) && at + 1 < text.size() && isLowSurrogate(text[at + 1].unicode());
}

// Surrogates that form a pair, and those that stand alone.
struct Surrogates {
    qsizetype pairs = 0;
    qsizetype lone = 0;
};

Surrogates surrogatesIn(QStringView text)
{
    Surrogates found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((text[i].unicode() & 0xF800) != 0xD800)
            continue;
        if (startsPair(text, i)) {
            ++found.pairs;
            ++i;
        } else {
            ++found.lone;
        }
    }
    return found;
}

// The sizes below go sixteen units at a time where all are plain ASCII (the common case),
// unit by unit elsewhere, counting a surrogate as three bytes; the rare surrogates are set
// right afterwards.

// Four 16-bit lanes of one value.
constexpr quint64 lanes(quint64 unit)
{
    return unit * 0x0001000100010001ULL;
}

#if !defined(__SSE2__)
// The top bit of each lane that is below `bound`; exact for lanes below 0x8000 (a lane at or
// above it may be marked too, which only sends its word the slow way).
quint64 lanesBelow(quint64 word, quint64 bound)
{
    return (word - lanes(bound)) & ~word & lanes(0x8000);
}
#endif

quint64 wordAt(const char16_t* units)
{
    quint64 word;
    std::memcpy(&word, units, sizeof word);
    return word;
}

// The letter of JSON's two-character escape of a unit ('n' for a line feed), or 0 for none.
char shortEscape(char16_t unit)
{
    switch (unit) {
    case u'"':
        return '"';
    case u'\\':
        return '\\';
    case u'\b':
        return 'b';
    case u'\f':
        return 'f';
    case u'\n':
        return 'n';
    case u'\r':
        return 'r';
    case u'\t':
        return 't';
    default:
        return 0;
    }
}

// Whether any of eight units is not plain ASCII, in UTF-8 and in JSON: what sends them the
// slow way. Two words of four lanes each; JSON's test, which has more to look for, takes the
// eight at once where SSE2 is there.
struct Utf8Marks {
    static bool anyIn(const char16_t* units) { return ((wordAt(units) | wordAt(units + 4)) & lanes(0xFF80)) != 0; }
    static qsizetype unitBytes(char16_t unit) { return 1 + qsizetype(unit >= 0x80) + qsizetype(unit >= 0x800); }
};

// JSON also escapes control characters, the quote and the backslash.
struct JsonMarks {
    static bool anyIn(const char16_t* units)
    {
#if defined(__SSE2__)
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
        // Units from 0x8000 up are negative here, below 0x20 too: marked either way.
        const __m128i marked = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi16(eight, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(eight, _mm_set1_epi16(0x7F))),
            _mm_or_si128(_mm_cmpeq_epi16(eight, _mm_set1_epi16(u'"')), _mm_cmpeq_epi16(eight, _mm_set1_epi16(u'\\'))));
        return _mm_movemask_epi8(marked) != 0;
#else
        const auto marks = [](quint64 word) {
            return (word & lanes(0xFF80)) | lanesBelow(word, 0x20) | lanesBelow(word ^ lanes(u'"'), 1)
                | lanesBelow(word ^ lanes(u'\\'), 1);
        };
        return (marks(wordAt(units)) | marks(wordAt(units + 4))) != 0;
#endif
    }
    static qsizetype unitBytes(char16_t unit)
    {
        if (shortEscape(unit))
            return 2;
        return unit < 0x20 ? 6 : Utf8Marks::unitBytes(unit);
    }
};

struct Count {
    qsizetype bytes = 0;
    qsizetype surrogateUnits = 0;
};

// Sixteen units at a time where none of them is marked (one byte each), unit by unit elsewhere.
template <typename Marks> Count countUnits(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    Count count;
    qsizetype i = 0;
    const auto oneByOne = [&](qsizetype end) {
        for (; i < end; ++i) {
            count.bytes += Marks::unitBytes(units[i]);
            count.surrogateUnits += qsizetype((units[i] & 0xF800) == 0xD800);
        }
    };
    while (i + 16 <= size) {
        if (!Marks::anyIn(units + i) && !Marks::anyIn(units + i + 8)) {
            count.bytes += 16;
            i += 16;
        } else {
            oneByOne(i + 16);
        }
    }
    oneByOne(size);
    return count;
}

// As QString::toUtf8 writes it: a lone surrogate becomes one "?".
qsizetype utf8Size(QStringView text)
{
    const Count count = countUnits<Utf8Marks>(text);
    if (count.surrogateUnits == 0)
        return count.bytes;
    // A pair is 4 bytes, not 6; a lone one 1, not 3.
    const Surrogates found = surrogatesIn(text);
    return count.bytes - 2 * (found.pairs + found.lone);
}

// As Qt's JSON writer writes a string: quoted; quote, backslash and control characters escaped
// (two bytes for the short escapes, six for the others); a lone surrogate as a six-byte
// escape; the rest in UTF-8.
qsizetype jsonStringSize(QStringView text)
{
    const Count count = countUnits<JsonMarks>(text);
    if (count.surrogateUnits == 0)
        return 2 + count.bytes;
    // A pair is 4 bytes, not 6; a lone one 6 (its escape), not 3.
    const Surrogates found = surrogatesIn(text);
    return 2 + count.bytes - 2 * found.pairs + 3 * found.lone;
}

// The first `quotedInputCharacters` characters, a surrogate pair kept whole.
qsizetype cutAt(QStringView text)
{
    const qsizetype cut = quotedInputCharacters;
    return isHighSurrogate(text[cut - 1].unicode()) ? cut - 1 : cut;
}

QString withSize(QStringView prefix, qsizetype bytes)
{
    QString quoted;
    quoted.reserve(cutAt(prefix) + 24);
    quoted += prefix.left(cutAt(prefix));
    quoted += QStringLiteral("…(");
    quoted += QString::number(bytes);
    quoted += QStringLiteral(" bytes)");
    return quoted;
}

// Escaped as Qt's JSON writer escapes a string (see jsonStringSize), its closing quote left out
// when the text is cut. Runs of characters that need no escape are copied as they are.
void appendEscaped(QString& out, QStringView text, bool whole)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += QLatin1Char('"');
    qsizetype plainFrom = 0;
    const auto escapeAt = [&](qsizetype at, QLatin1String escape) {
        out += text.mid(plainFrom, at - plainFrom);
        out += escape;
        plainFrom = at + 1;
    };
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        while (i + 8 <= text.size() && !JsonMarks::anyIn(units + i))
            i += 8;
        if (i == text.size())
            break;
        const char16_t unit = units[i];
        if (unit >= 0x20 && unit != u'"' && unit != u'\\' && (unit & 0xF800) != 0xD800)
            continue;
        if (const char letter = shortEscape(unit)) {
            const char escape[] = { '\\', letter };
            escapeAt(i, QLatin1String(escape, sizeof escape));
            continue;
        }
        if (startsPair(text, i)) {
            ++i; // a pair stands for itself
            continue;
        }
        const char code[]
            = { '\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF] };
        escapeAt(i, QLatin1String(code, sizeof code));
    }
    out += text.mid(plainFrom);
    if (whole)
        out += QLatin1Char('"');
}

void appendString(QString& out, const QString& text)
{
    qsizetype reach = quotedInputCharacters + 1 - out.size();
    if (text.size() <= reach) {
        appendEscaped(out, text, true);
        return;
    }
    if (startsPair(text, reach - 1))
        ++reach;
    appendEscaped(out, QStringView(text).left(reach), false);
}

// One walk over a value: the size in bytes of its compact JSON text (as Qt writes it), and that
// text itself while it is no longer than the quote. A long string is escaped only as far as
// the quote reaches; the cut is made afterwards.
class QuotedJsonWalk {
public:
    void value(const QJsonValue& value)
    {
        switch (value.type()) {
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            punctuation(QLatin1Char('{'));
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it != object.begin())
                    punctuation(QLatin1Char(','));
                text(it.key());
                punctuation(QLatin1Char(':'));
                this->value(it.value());
            }
            punctuation(QLatin1Char('}'));
            return;
        }
        case QJsonValue::Array: {
            const QJsonArray array = value.toArray();
            punctuation(QLatin1Char('['));
            for (qsizetype i = 0; i < array.size(); ++i) {
                if (i > 0)
                    punctuation(QLatin1Char(','));
                this->value(array.at(i));
            }
            punctuation(QLatin1Char(']'));
            return;
        }
        case QJsonValue::String:
            text(value.toString());
            return;
        default: {
            // Numbers, true, false and null: short, and ASCII.
            const QByteArray written = Json::compact(value);
            bytes += written.size();
            if (writing())
                out += QLatin1String(written);
        }
        }
    }

    void members(const QList<JsonMember>& members)
    {
        punctuation(QLatin1Char('{'));
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (i > 0)
                punctuation(QLatin1Char(','));
            text(QString(members[i].key));
            punctuation(QLatin1Char(':'));
            std::visit(
                [this](const auto& value) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
                        text(value);
                    else
                        this->value(value);
                },
                members[i].value);
        }
        punctuation(QLatin1Char('}'));
    }

    void parts(const QList<JsonPart>& parts)
    {
        for (const JsonPart& part : parts) {
            if (const QString* string = std::get_if<QString>(&part)) {
                text(*string);
            } else {
                const QLatin1String written = std::get<QLatin1String>(part);
                bytes += written.size();
                if (writing())
                    out += written;
            }
        }
    }

    // The walk's text, quoted.
    QString quoted() const
    {
        // Written whole unless it grew longer than the quote.
        if (out.size() <= quotedInputCharacters)
            return out;
        return withSize(out, bytes);
    }

private:
    qsizetype bytes = 0;
    QString out;

    bool writing() const { return out.size() <= quotedInputCharacters; }
    void punctuation(QLatin1Char c)
    {
        ++bytes;
        if (writing())
            out += c;
    }
    void text(const QString& text)
    {
        bytes += jsonStringSize(text);
        if (writing())
            appendString(out, text);
    }
};

} // namespace

QString quotedInput(const QString& text)
{
    if (text.size() <= quotedInputCharacters)
        return text;
    return withSize(text, utf8Size(text));
}

QString quotedJson(const QJsonValue& value)
{
    QuotedJsonWalk walk;
    walk.value(value);
    return walk.quoted();
}

QString quotedJsonObject(const QList<JsonMember>& members)
{
    QuotedJsonWalk walk;
    walk.members(members);
    return walk.quoted();
}

QString quotedJsonText(const QList<JsonPart>& parts)
{
    QuotedJsonWalk walk;
    walk.parts(parts);
    return walk.quoted();
}

} // namespace qel
