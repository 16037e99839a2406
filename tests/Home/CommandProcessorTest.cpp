/*
 * Checks aspect ratio commands from the fixed table of ratios to the value a window applies. Raw
 * texts map to ratios and back, and a send turns a ratio into one notification whose user info
 * carries a double and an int. AspectRatioCommand::from reads that user info back, addresses tells
 * whether a given window is meant, and appliedRatio limits the number. One test sends and parses
 * the same notification, so both ends have to agree on keys and value types.
 */
#include "qel/Home/CommandProcessor.h"
#include "qel/Platform/NotificationName.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace qel;
using Ratio = CommandProcessor::AspectRatio;

TEST(CommandProcessorTest, AspectRatioTable)
{
    const std::tuple<Ratio, QString, double> table[] = {
        { Ratio::portrait_9_16, "9:16", 0.5625 },
        { Ratio::portrait_3_4, "3:4", 0.75 },
        { Ratio::square, "1:1", 1.0 },
        { Ratio::landscape_4_3, "4:3", 1.3333333333333333 },
        { Ratio::landscape_16_9, "16:9", 1.7777777777777777 },
        { Ratio::landscape_21_9, "21:9", 2.3333333333333335 },
    };
    // Stops the test on a size mismatch, because the loop indexes allAspectRatios() by the table's
    // length. Order counts too: entry i must be row i.
    ASSERT_EQ(CommandProcessor::allAspectRatios().size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const auto& [ratio, raw, value] = table[i];
        EXPECT_EQ(CommandProcessor::allAspectRatios()[i], ratio);
        EXPECT_EQ(CommandProcessor::rawValue(ratio), raw);
        // Compared exactly, not within a tolerance, so the ratio has to be the nearest double to
        // the fraction, such as 16.0 / 9.0 for 1.7777777777777777.
        EXPECT_EQ(CommandProcessor::ratio(ratio), value) << raw.toStdString();
        EXPECT_EQ(CommandProcessor::aspectRatio(raw), ratio);
    }
}

TEST(CommandProcessorTest, OnlyTheExactRawTexts)
{
    // Parsing neither trims, nor reduces fractions, nor accepts full-width digits: "16:9 " fails
    // although "16:9" parses.
    for (const char* text : { "16:10", "16 : 9", " 16:9", "16:9 ", "", "16/9", "1:1:1", "９:１６" })
        EXPECT_EQ(CommandProcessor::aspectRatio(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(CommandProcessorTest, SendPostsOneCommandNamingTheDevice)
{
    NotificationCenter center;
    std::vector<Notification> received;
    // The size checks directly follow each send with no event loop in between, so the observer
    // must run before the send returns.
    const auto token = center.addObserver(
        NotificationName::aspectRatioCommand, [&](const Notification& n) { received.push_back(n); });
    CommandProcessor::sendAspectRatioCommand(Ratio::square, 0, center);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].object, nullptr);
    EXPECT_EQ(received[0].userInfo.value("aspectRatio").typeId(), QMetaType::Double);
    EXPECT_EQ(received[0].userInfo.value("aspectRatio").toDouble(), 1.0);
    EXPECT_EQ(received[0].userInfo.value("deviceID").typeId(), QMetaType::Int);
    EXPECT_EQ(received[0].userInfo.value("deviceID").toInt(), 0);

    // What the sender posts is what a window reads.
    CommandProcessor::sendAspectRatioCommand(Ratio::landscape_21_9, 42, center);
    ASSERT_EQ(received.size(), 2u);
    const std::optional<AspectRatioCommand> command = AspectRatioCommand::from(received[1]);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->deviceID, 42);
    EXPECT_EQ(command->aspectRatio, 21.0 / 9.0);
}

TEST(CommandProcessorTest, WhichWindowsACommandAddresses)
{
    struct Case {
        int commandDeviceID;
        int windowDeviceID;
        bool addressed;
    };
    // A command id of 0 or -1 reaches window 7 as well, while 7 reaches only window 7. The
    // wildcard works one way: window 0 does not receive a command for 7.
    const Case cases[] = {
        { 0, 7, true },
        { -1, 7, true },
        { 0, 0, true },
        { 7, 7, true },
        { 7, 8, false },
        { 7, 0, false },
    };
    // The parentheses around the braced value are needed, since the preprocessor would otherwise
    // split the macro's arguments at its comma.
    for (const Case& c : cases)
        EXPECT_EQ((AspectRatioCommand { c.commandDeviceID, 1.0 }).addresses(c.windowDeviceID), c.addressed)
            << c.commandDeviceID << " → " << c.windowDeviceID;
}

TEST(CommandProcessorTest, ReceivedCommandsNeedBothValuesWithTheirTypes)
{
    // Several of these would convert without complaint, such as QString("1") to 1, so the parser
    // has to compare type ids.
    const QVariantMap rejected[] = {
        { { "aspectRatio", 1.0 } },
        { { "deviceID", 1 } },
        // The window number is not a device id.
        { { "aspectRatio", 1.0 }, { "windowNumber", 0 } },
        { { "aspectRatio", 1.0 }, { "deviceID", QString("1") } },
        { { "aspectRatio", 1.0 }, { "deviceID", 1.0 } },
        { { "aspectRatio", QString("1.0") }, { "deviceID", 1 } },
        { { "aspectRatio", 1 }, { "deviceID", 1 } },
    };
    for (const QVariantMap& info : rejected)
        EXPECT_EQ(AspectRatioCommand::from(Notification { NotificationName::aspectRatioCommand, nullptr, info }),
            std::nullopt);
    // A float is accepted next to double. 0.75 has an exact float form, so the widened value
    // compares equal; 0.1f would not equal 0.1.
    const auto accepted = AspectRatioCommand::from(Notification {
        NotificationName::aspectRatioCommand, nullptr, { { "aspectRatio", 0.75f }, { "deviceID", 3 } } });
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->aspectRatio, 0.75);
}

TEST(CommandProcessorTest, AppliedRatioIsRaisedToTheMinimum)
{
    // Only a lower bound acts here: 0.05, 0 and -3 all become 0.1, and 2.5 passes unchanged.
    const std::pair<double, double> cases[] = {
        { 0.05, 0.1 },
        { 0.1, 0.1 },
        { 0, 0.1 },
        { -3, 0.1 },
        { 0.5625, 0.5625 },
        { 2.5, 2.5 },
    };
    for (const auto& [sent, applied] : cases)
        EXPECT_EQ((AspectRatioCommand { 0, sent }).appliedRatio(), applied) << sent;
}
