/*
 * Checks what a page's debug-change-url message does with the developer-tools switch off, with it
 * on, and with an empty address. The switch sits in an Info.plist, so a test that needs it on
 * first writes a bundle and points the main bundle path at it, then makes a new host. The message
 * is posted from a page inside the package, and the outcome is read from the diagnostics, the
 * host's address and the recorded messages.
 */
#include "tests/WebEngine/WebEngineFixture.h"

#include "qel/Platform/Bundle.h"

#include <QUrl>

using namespace qel;
using namespace qel::test;

namespace {
// The element goes in as raw XML, so a test picks both the plist type and the exact text, white
// space included.
QByteArray plistWithInspector(const QByteArray& valueElement)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>QJWebInspectorEnabled</key>"
        + valueElement + "</dict></plist>";
}

class DebugAddressTest : public WebEngineTest {
protected:
    void useInspectorSwitch(const QByteArray& valueElement)
    {
        const QString bundle = home.filePath("switch.app");
        ASSERT_TRUE(writeFile(bundle + "/Contents/Info.plist", plistWithInspector(valueElement)));
        Bundle::setMainBundlePathOverride(bundle);
    }
    void TearDown() override
    {
        WebEngineTest::TearDown();
        // The override is static and outlives the fixture, so without this line later tests would
        // still be pointed at the temporary bundle.
        Bundle::setMainBundlePathOverride(builtBundlePath());
    }
    // A page outside the package that posts once it is shown.
    QString outsidePage()
    {
        return writePage(home.filePath("debug/page.html"), R"HTML(<!doctype html><script>
window.webkit.messageHandlers.web2native.postMessage('{"type":"set","data":{"from":"debug"}}');
</script>)HTML");
    }
    bool postDebugChange(const QString& url)
    {
        const QString page = writePage("web/debug.html", "<!doctype html><p>debug</p>");
        if (!loadPage(*host, page))
            return false;
        const QString body = QString(R"({"type":"debug-change-url","data":{"url":"%1"}})").arg(url);
        // The body lands inside a single-quoted script string, so the address must hold no single
        // quote or backslash.
        evaluate(*host, QString("window.webkit.messageHandlers.web2native.postMessage('%1'); 1").arg(body));
        // True means only that some diagnostic names the message, which a refusal does as well;
        // callers check the outcome themselves.
        return waitUntil([&] { return diagnostics.contains("debug-change-url"); });
    }
};
} // namespace

TEST_F(DebugAddressTest, WithTheSwitchOffTheAddressIsNotLoaded)
{
    EXPECT_EQ(host->developerToolsView(), nullptr);
    const QString target = QUrl::fromLocalFile(outsidePage()).toString();
    ASSERT_TRUE(postDebugChange(target));
    ASSERT_TRUE(waitUntil(
        [&] { return diagnostics.contains("⚠️ debug-change-url 仅在开启开发者工具时可用"); }));
    // A load that must not happen cannot be waited for, so a wrong one gets 300 ms to show itself.
    spin(300);
    EXPECT_NE(host->page()->url().toString(), target);
    EXPECT_TRUE(recorder->messages.isEmpty());
}

TEST_F(DebugAddressTest, WithTheSwitchOnTheLoadedAddressMayPost)
{
    // Mixed case and surrounding white space must still count as on.
    useInspectorSwitch("<string> Yes \n</string>");
    // The fixture's own host was made before the switch was set, so it is replaced.
    host = makeHost();
    ASSERT_NE(host->developerToolsView(), nullptr);
    EXPECT_TRUE(diagnostics.contains("✅ 已启用开发者工具"));
    ASSERT_TRUE(postDebugChange(QUrl::fromLocalFile(outsidePage()).toString()));
    ASSERT_TRUE(waitUntil([&] { return recorder->messages.size() == 1; }, 8000));
    EXPECT_EQ(recorder->messages[0].data.toObject().value("from").toString(), "debug");
}

TEST_F(DebugAddressTest, AMessageWithoutAUsableAddressIsReported)
{
    useInspectorSwitch("<string>on</string>");
    host = makeHost();
    ASSERT_TRUE(postDebugChange(""));
    EXPECT_TRUE(waitUntil([&] { return diagnostics.contains("❌ debug-change-url 缺少有效的 data.url"); }));
}
