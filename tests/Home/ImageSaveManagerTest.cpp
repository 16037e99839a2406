/*
 * Saves byte arrays through the shared ImageSaveManager and checks which file they land in, what
 * it holds and what is logged. The tests go through save(), which turns the completion callback
 * into a return value, and mostly on to savedPath(), which turns that result into a path or a
 * recorded failure. Each test creates its TemporaryHome before asking for the downloads folder, so
 * names taken in one test do not count in another.
 */
#include "qel/Home/ImageSaveManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qel;

namespace {

ImageSaveManager::SaveResult save(const QByteArray& data, const QString& name)
{
    // The lambda writes to this local by reference, so the helper works only with a completion
    // that runs during the call.
    std::optional<ImageSaveManager::SaveResult> result;
    ImageSaveManager::shared().saveWebPImage(data, name, [&](const ImageSaveManager::SaveResult& r) { result = r; });
    // The completion has run before the call returns.
    EXPECT_TRUE(result.has_value());
    // After a missed completion the caller still gets an Error, so the test goes on to fail
    // normally instead of reading an empty optional.
    return result.value_or(Error("missing", 0));
}

QString savedPath(const ImageSaveManager::SaveResult& result)
{
    // ADD_FAILURE does not stop the test; the empty string returned below then fails the caller's
    // path comparison as well.
    if (const auto* error = std::get_if<Error>(&result))
        ADD_FAILURE() << error->localizedDescription().toStdString();
    return std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString();
}

QByteArray webp(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

} // namespace

TEST(ImageSaveManagerTest, SnapshotNamesNeverOverwrite)
{
    test::TemporaryHome home;
    const QString downloads = Paths::downloads();
    // Taken already: the plain name and its variant 1, by files that must stay as they are.
    ASSERT_TRUE(test::writeFile(downloads + "/42截图.webp", "first"));
    ASSERT_TRUE(test::writeFile(downloads + "/42截图 (1).webp", "second"));

    // Capturing starts before the saves, so that the success line for the third file is among the
    // captured lines.
    Diagnostics::Capture lines;
    // The plain name and (1) are taken, so the first free number is 2; the next save finds that
    // taken too and gets 3.
    const QString third = savedPath(save("third", "42截图"));
    EXPECT_EQ(third, downloads + "/42截图 (2).webp");
    EXPECT_EQ(savedPath(save("fourth", "42截图")), downloads + "/42截图 (3).webp");
    EXPECT_EQ(test::readFile(downloads + "/42截图.webp"), "first");
    EXPECT_EQ(test::readFile(downloads + "/42截图 (1).webp"), "second");
    EXPECT_EQ(test::readFile(third), "third");
    EXPECT_TRUE(lines.contains("✅ WebP 图片已保存: " + third));

    // Another device starts at its plain name.
    EXPECT_EQ(savedPath(save("x", "7截图")), downloads + "/7截图.webp");
}

TEST(ImageSaveManagerTest, ANameEndingInTheExtensionKeepsIt)
{
    test::TemporaryHome home;
    const QString downloads = Paths::downloads();
    // Saved one after the other: the name given, and the file it lands in.
    const std::pair<const char*, const char*> table[] = {
        { "shot.webp", "shot.webp" },
        { "shot.webp", "shot (1).webp" },
        { "Shot.WEBP", "Shot.WEBP" },
        { "Shot.WEBP", "Shot (1).WEBP" },
        { "a.b", "a.b.webp" },
        { "a.b", "a.b (1).webp" },
    };
    // The rows share one home, so their order matters: the second "shot.webp" meets the first and
    // becomes "shot (1).webp". The number goes before the extension, whose case is kept, while
    // ".b" does not count as an image extension and gets ".webp" after it.
    for (const auto& [name, file] : table)
        EXPECT_EQ(savedPath(save("x", name)), downloads + "/" + file) << name;
}

TEST(ImageSaveManagerTest, MakesAMissingDownloadsFolder)
{
    test::TemporaryHome home;
    ASSERT_TRUE(QDir(Paths::downloads()).removeRecursively());
    EXPECT_EQ(savedPath(save("x", "1截图")), Paths::downloads() + "/1截图.webp");
}

TEST(ImageSaveManagerTest, AWriteErrorIsPassedOnAndNothingIsLeft)
{
    test::TemporaryHome home;
    const QString downloads = Paths::downloads();
    // The folder has to go first, since a file cannot be written at a path that a directory holds.
    ASSERT_TRUE(QDir(downloads).removeRecursively());
    // A file where the folder should be: neither the folder nor the snapshot can be made.
    ASSERT_TRUE(test::writeFile(downloads, "not a folder"));
    Diagnostics::Capture lines;
    const ImageSaveManager::SaveResult result = save("x", "5截图");
    // Stops here on any other outcome, because std::get below would throw if the variant held a
    // path.
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    const Error& error = std::get<Error>(result);
    EXPECT_EQ(error.domain, "QFileDevice");
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_TRUE(lines.contains("❌ 保存失败: " + error.localizedDescription()));
    EXPECT_EQ(test::readFile(downloads), "not a folder");
}

// Without the streaming facade's snapshot here, a picture of a phone's size stands in for it.
TEST(ImageSaveManagerTest, ASavedSnapshotDecodesBackToItsPicture)
{
    test::TemporaryHome home;
    QImage picture(720, 1280, QImage::Format_RGB32);
    picture.fill(QColor(20, 40, 200));
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the picture is encoded.
    QPainter(&picture).fillRect(QRect(100, 200, 300, 400), Qt::yellow);
    const QString path = savedPath(save(webp(picture), "42截图"));
    ASSERT_EQ(path, Paths::downloads() + "/42截图.webp");

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "webp");
    const QImage decoded = reader.read();
    ASSERT_FALSE(decoded.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(decoded.size(), QSize(720, 1280));
    // The rectangle covers x 100 to 399 and y 200 to 599, so (250, 400) is yellow and (600, 1100)
    // is the blue background. The thresholds sit well below the painted 255 and 200 to leave room
    // for coding loss.
    const QColor inside = decoded.pixelColor(250, 400);
    EXPECT_GT(inside.red(), 200);
    EXPECT_GT(inside.green(), 200);
    const QColor outside = decoded.pixelColor(600, 1100);
    EXPECT_GT(outside.blue(), 150);
}
