/*
 * Checks the lookups behind the stream toolbar with literal values: a quality title to a stream
 * quality, a delay to a colour and a label, a flag to the look of the synchronisation switch or of
 * the pin. The functions are static and take all they need as arguments, so no widget is built and
 * the tests can run in any order.
 */
#include "qel/Home/StreamToolbarModel.h"

#include <gtest/gtest.h>

using namespace qel;
using Model = StreamToolbarModel;
using Q = CloudPhoneCommunicator::VideoQuality;

TEST(StreamToolbarModelTest, QualityTitlesInMenuOrderAndTheQualityEachSends)
{
    const std::tuple<int, QString, Q> table[] = {
        { 0, "超清", Q::p1080 },
        { 1, "高清", Q::p720 },
        { 2, "标清", Q::p480 },
        { 3, "流畅", Q::p360 },
    };
    const auto& choices = Model::videoQualityChoices();
    // Asserted, not expected: the loop indexes the choices by the size of the table and would read
    // past a shorter list.
    ASSERT_EQ(choices.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const auto& [tag, title, quality] = table[i];
        EXPECT_EQ(choices[i].tag, tag);
        EXPECT_EQ(choices[i].title, title);
        EXPECT_EQ(Model::videoQuality(title), quality) << title.toStdString();
    }
    // Chosen by title: anything outside the table streams the lowest offered quality.
    for (const char* other : { "", "高清 ", "HD", "1080p", "超 清" })
        EXPECT_EQ(Model::videoQuality(QString::fromUtf8(other)), Q::p360) << other;
}

TEST(StreamToolbarModelTest, NetworkDelayColourAndTitle)
{
    // The colour changes at 200 and at 400, and the bound itself already has the new colour. The
    // label is clamped to 0 to 999, so 1500 reads 999ms and -20 reads 0ms.
    const std::tuple<int, const char*, const char*> colours[] = {
        { 0, "#37C98C", "0ms" },
        { 56, "#37C98C", "56ms" },
        { 199, "#37C98C", "199ms" },
        { 200, "#FE9800", "200ms" },
        { 399, "#FE9800", "399ms" },
        { 400, "#FE3D00", "400ms" },
        { 999, "#FE3D00", "999ms" },
        { 1500, "#FE3D00", "999ms" },
        { -20, "#37C98C", "0ms" },
    };
    for (const auto& [rtt, colour, title] : colours) {
        EXPECT_EQ(Model::pingColourHex(rtt), QString::fromLatin1(colour)) << rtt;
        EXPECT_EQ(Model::pingButtonTitle(rtt, std::nullopt), QString::fromLatin1(title)) << rtt;
        EXPECT_TRUE(QColor::fromString(Model::pingColourHex(rtt)).isValid());
    }
    // A short window shows the number alone.
    const std::tuple<int, std::optional<double>, const char*> titles[] = {
        { 56, 420.0, "56" },
        { 56, 419.5, "56" },
        { 56, 420.5, "56ms" },
        { 56, 421.0, "56ms" },
        { 56, std::nullopt, "56ms" },
        { 2000, 300.0, "999" },
    };
    // A height of 420 or less drops the unit, 420.5 keeps it, and so does no height, printed as -1
    // on failure.
    for (const auto& [rtt, height, title] : titles)
        EXPECT_EQ(Model::pingButtonTitle(rtt, height), QString::fromLatin1(title)) << rtt << " " << height.value_or(-1);
}

TEST(StreamToolbarModelTest, SynchronisationSwitchAndPinLook)
{
    const Model::InputSyncLook running = Model::inputSyncLook(true);
    EXPECT_EQ(running.title, "暂停同步");
    EXPECT_EQ(running.symbol, "pause.fill");
    EXPECT_EQ(running.tint, Model::systemOrange());
    const Model::InputSyncLook paused = Model::inputSyncLook(false);
    EXPECT_EQ(paused.title, "启动同步");
    EXPECT_EQ(paused.symbol, "play.fill");
    EXPECT_EQ(paused.tint, Model::systemGreen());
    EXPECT_NE(running.tint, paused.tint);

    EXPECT_EQ(Model::pinLook(true).imageName, "pin_selected");
    EXPECT_EQ(Model::pinLook(true).tint, Model::systemBlue());
    EXPECT_EQ(Model::pinLook(false).imageName, "pin_normal");
    EXPECT_EQ(Model::pinLook(false).tint, std::nullopt);
}
