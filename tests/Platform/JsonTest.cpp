/*
 * Checks how Json reads and writes values at three levels of strictness. The as... conversions
 * give a value only for the exact type, StrictReader collects the first error while reading an
 * object's members, and the ...Or functions fall back to a default. The rest covers parsing of
 * single values, 64-bit integers kept exact in both directions, and OrderedObject, which writes
 * members in the order they were added.
 */
#include "qel/Platform/Json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qel;

namespace {

struct TypeCase {
    const char* json; // the value of "v"
    bool isString, isInt, isDouble, isBool, isObject, isArray;
};

// The text is the whole JSON document, a bare value included, and must be valid since the result
// is taken unchecked.
QJsonValue valueOf(const char* json)
{
    return Json::parse(QByteArray(json)).value();
}

} // namespace

TEST(JsonTest, StrictConversionsAcceptOnlyTheirOwnType)
{
    // What counts for an integer is the value, not the spelling: -3.0 is one, while 1.5 is not.
    // 1e300 is whole but too large, and 9223372036854775808 is one past the largest qint64, so
    // both are doubles only. Every integer is also accepted as a double, but a quoted "1" stays a
    // string, and null matches no type.
    const TypeCase cases[] = {
        { "\"text\"", true, false, false, false, false, false },
        { "\"1\"", true, false, false, false, false, false },
        { "1", false, true, true, false, false, false },
        { "-3.0", false, true, true, false, false, false },
        { "1.5", false, false, true, false, false, false },
        { "1e300", false, false, true, false, false, false },
        { "-9223372036854775808", false, true, true, false, false, false },
        { "9223372036854775807", false, true, true, false, false, false },
        { "9223372036854775808", false, false, true, false, false, false },
        { "true", false, false, false, true, false, false },
        { "0", false, true, true, false, false, false },
        { "null", false, false, false, false, false, false },
        { "{}", false, false, false, false, true, false },
        { "[1]", false, false, false, false, false, true },
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonValue v = valueOf(c.json);
        EXPECT_EQ(Json::asString(v).has_value(), c.isString);
        EXPECT_EQ(Json::asInt(v).has_value(), c.isInt);
        EXPECT_EQ(Json::asDouble(v).has_value(), c.isDouble);
        EXPECT_EQ(Json::asBool(v).has_value(), c.isBool);
        EXPECT_EQ(Json::asObject(v).has_value(), c.isObject);
        EXPECT_EQ(Json::asArray(v).has_value(), c.isArray);
    }
    EXPECT_EQ(Json::asInt(valueOf("-3.0")).value(), -3);
    EXPECT_EQ(Json::asInt(valueOf("-9223372036854775808")).value(), std::numeric_limits<qint64>::min());
}

TEST(JsonTest, IntegersBeyondTheDoublesAreReadAndWrittenExactly)
{
    // 9007199254740993 is 2^53 + 1, the first positive integer a double can't hold: passing
    // through one would give 9007199254740992. The two at the ends of the range would be rounded
    // as well.
    for (const qint64 expected :
        { Q_INT64_C(9007199254740993), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min() + 1 }) {
        const QByteArray text = QByteArray::number(expected);
        const auto read = Json::asInt(valueOf(text.constData()));
        ASSERT_TRUE(read.has_value()) << text.constData();
        EXPECT_EQ(*read, expected);
        EXPECT_EQ(Json::compact(QJsonValue(*read)), text);
        // The parsed value must also be written back exactly without passing through asInt.
        EXPECT_EQ(Json::compact(valueOf(text.constData())), text);
    }
}

TEST(JsonTest, StrictReaderTreatsNullAsAbsentAndWrongTypeAsError)
{
    // Holds one member of each troublesome kind: a null, a number in quotes and a 1 where a
    // boolean is asked for.
    const QJsonObject object = QJsonDocument::fromJson(R"({"s":"a","n":null,"i":"7","b":1})").object();
    {
        Json::StrictReader reader(object);
        EXPECT_EQ(reader.optionalString("s").value(), "a");
        EXPECT_FALSE(reader.optionalString("n").has_value());
        EXPECT_FALSE(reader.optionalString("missing").has_value());
        EXPECT_TRUE(reader.ok());
    }
    {
        // A new reader for each block, because an error stays with the reader that met it.
        Json::StrictReader reader(object);
        EXPECT_FALSE(reader.optionalInt("i").has_value());
        EXPECT_FALSE(reader.ok());
        EXPECT_EQ(reader.error(), "\"i\" is not an integer");
    }
    {
        Json::StrictReader reader(object);
        reader.optionalBool("b");
        EXPECT_FALSE(reader.ok()) << "1 is not a boolean";
    }
    {
        Json::StrictReader reader(object);
        // For a required member null is the same as missing, so the message says "missing" rather
        // than naming a wrong type.
        reader.requiredString("n");
        EXPECT_EQ(reader.error(), "missing \"n\"");
        reader.requiredString("missing");
        EXPECT_EQ(reader.error(), "missing \"n\"") << "the first error is kept";
    }
}

TEST(JsonTest, LenientReadersFallBackOnWrongTypes)
{
    // Three members have the wrong type: "s" is a number, "i" a string and "o" an array. "7" is
    // not converted, so the default 3 comes back. Only "b" is what its reader asks for.
    const QJsonObject object = QJsonDocument::fromJson(R"({"s":5,"i":"7","b":true,"o":[]})").object();
    EXPECT_EQ(Json::stringOr(object, "s", "x"), "x");
    EXPECT_EQ(Json::intOr(object, "i", 3), 3);
    EXPECT_TRUE(Json::boolOr(object, "b"));
    EXPECT_TRUE(Json::objectOr(object, "o").isEmpty());
    EXPECT_EQ(Json::doubleOr(object, "missing", 2.5), 2.5);
}

TEST(JsonTest, ParsesExactlyOneValue)
{
    EXPECT_EQ(Json::parse("\"a\"").value().toString(), "a");
    EXPECT_EQ(Json::parse(" 12 ").value().toDouble(), 12);
    EXPECT_TRUE(Json::parse("null").value().isNull());
    // "1]  [" is there for a parser that wraps the text in brackets to accept bare values: it
    // would see "[1]  []", which looks closed at both ends.
    for (const char* bad : { "", "1,2", "1]  [", "{", "nope", "[1", "\"a" })
        EXPECT_FALSE(Json::parse(bad).has_value()) << bad;
}

TEST(JsonTest, OrderedObjectKeepsInsertionOrderAndEscapes)
{
    Json::OrderedObject inner;
    inner.add("z", 1).add("a", true);
    Json::OrderedObject outer;
    outer.add("type", "q\"u/ote").add("data", inner).add("list", QJsonArray { 1, "x" });
    // The "z" stays before the "a", where a QJsonObject would sort its keys. The quote is escaped
    // but the slash is not.
    EXPECT_EQ(outer.toJson(), R"({"type":"q\"u/ote","data":{"z":1,"a":true},"list":[1,"x"]})");
    EXPECT_EQ(Json::compact(QJsonValue(QStringLiteral("é\n"))), "\"é\\n\"");

    Json::OrderedObject withArrays;
    withArrays.add("none", std::vector<Json::OrderedObject> {})
        .add("two", std::vector { inner, Json::OrderedObject() });
    // An empty list still writes its member, as [], and an object without members becomes {}.
    EXPECT_EQ(withArrays.toJson(), R"({"none":[],"two":[{"z":1,"a":true},{}]})");
}
