/*
 * Compares quotedInput and quotedJson with a simple model of what a quote must be. The model,
 * expectedQuote, works on the whole text, and one table of awkward texts feeds both tests:
 * directly in the first, and as JSON strings and object members in the second. For JSON the model
 * gets the full compact text, so the function must give the same result as quoting that would.
 */
#include "qel/Platform/QuotedInput.h"
#include "qel/Platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qel;

namespace {

// What a quote of `whole` must be: all of it when it has no more characters than the quote
// takes, else its first characters (a surrogate pair never cut) and the whole size in bytes.
QString expectedQuote(const QString& whole, qsizetype bytes)
{
    // A text of exactly the limit is still whole and gets no size.
    if (whole.size() <= quotedInputCharacters)
        return whole;
    qsizetype cut = quotedInputCharacters;
    // Looks at just the last unit kept, so a high surrogate there is dropped whether or not its
    // partner follows.
    if (whole[cut - 1].isHighSurrogate())
        --cut;
    return whole.left(cut) + QStringLiteral("…(%1 bytes)").arg(bytes);
}

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

// Halves of a surrogate pair, each used without its partner; a QString can hold them though they
// form no character.
const QChar loneHigh(0xD83D);
const QChar loneLow(0xDE00);

struct TextCase {
    const char* name;
    QString text;
};

// Gathers the edges: the limit itself and one past it, texts whose size in bytes differs from
// their length, and characters that JSON must escape. The leading "a" in one emoji row shifts the
// pairs by one unit, so that the cut falls inside a pair in one row and between two in the other.
const std::vector<TextCase> textCases {
    { "empty", QString() },
    { "short", QStringLiteral("a page's own key") },
    { "exactly the quote", QString(quotedInputCharacters, QLatin1Char('k')) },
    { "one more", QString(quotedInputCharacters + 1, QLatin1Char('k')) },
    { "five megabytes", QString(5 * 1024 * 1024, QLatin1Char('v')) },
    { "Chinese", repeated(QStringLiteral("设备名"), 200) },
    { "emoji, a pair across the cut", QStringLiteral("a") + repeated(QStringLiteral("😀"), 200) },
    { "emoji, the cut between pairs", repeated(QStringLiteral("😀"), 200) },
    { "lone surrogates", repeated(QString(loneHigh) + QStringLiteral("x") + loneLow, 150) },
    { "line breaks and quotes", repeated(QStringLiteral("\"a\"\n\\'\t"), 80) },
};

TEST(QuotedInput, TextIsWholeWhenShortElseAPrefixAndItsSize)
{
    for (const TextCase& c : textCases) {
        SCOPED_TRACE(c.name);
        const QString quoted = quotedInput(c.text);
        EXPECT_EQ(quoted, expectedQuote(c.text, c.text.toUtf8().size()));
        // Leaves room for the size note: for five megabytes, "…(5242880 bytes)" is 16 characters.
        EXPECT_LE(quoted.size(), quotedInputCharacters + 30);
    }
}

// The JSON form is the compact text's, without writing a long value out whole.
TEST(QuotedInput, JsonIsTheCompactTextQuotedTheSameWay)
{
    std::vector<std::pair<std::string, QJsonValue>> values;
    for (const TextCase& c : textCases) {
        // Each text goes in bare and inside an object. The members written before it move the cut
        // to another place in the text.
        values.emplace_back(std::string("string: ") + c.name, c.text);
        values.emplace_back(std::string("in an object: ") + c.name,
            QJsonObject { { "type", "set" }, { "data", QJsonObject { { "key", "k" }, { "value", c.text } } } });
    }
    QString controls;
    // All 32 control characters, which JSON must escape, so one character of the text becomes
    // several in the quote and the cut can fall within an escape.
    for (char16_t unit = 0; unit < 0x20; ++unit)
        controls += QChar(unit);
    values.emplace_back("control characters", repeated(controls, 20));
    // Here the key is what passes the limit, not a value.
    values.emplace_back("a long key", QJsonObject { { QString(400, QLatin1Char('k')), 1 } });
    QJsonArray numbers;
    // Cycles through a number, true and null: 3 gives 1.5, 4 gives true and 5 gives null. No
    // member is long, so the limit is passed by their sum.
    for (int i = 0; i < 1000; ++i)
        numbers.append(i % 3 == 0 ? QJsonValue(i * 0.5) : i % 3 == 1 ? QJsonValue(true) : QJsonValue());
    values.emplace_back("many small members", numbers);
    values.emplace_back("nested", QJsonArray { QJsonArray { QJsonObject { { "a", QString(500, 'x') } } }, 7 });
    values.emplace_back("a number", 1.25);
    values.emplace_back("an empty object", QJsonObject());

    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        // The size in the quote is that of the compact text in UTF-8 bytes, so quotedJson must
        // count the part it leaves out as well.
        const QByteArray compact = Json::compact(value);
        EXPECT_EQ(quotedJson(value), expectedQuote(QString::fromUtf8(compact), compact.size()));
    }
}

} // namespace
