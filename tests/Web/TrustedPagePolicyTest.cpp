/*
 * Checks which page addresses may post messages to the application, and which stored values turn
 * the web inspector on. Each policy test builds a small tree of pages and links in a temporary
 * home, makes a policy from some of its folders, and asks about addresses that lie inside,
 * outside, or only seem to lie inside. Files are judged by where they really are once links and
 * parent steps are resolved, and a debug address adds one more permitted place.
 */
#include "qel/Web/TrustedPagePolicy.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Paths.h"
#include "qel/Web/NativeWebView.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;

class TrustedPagePolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pages must exist, since an address of a missing file is refused. "packaged" and
        // "package-evil" begin with the text "package", which catches a comparison of plain
        // prefixes that ignores where a folder name ends.
        for (const char* file : { "package/web/index.html", "package/web/sub/page.html", "packaged/web/index.html",
                 "outside/index.html", "package-evil/index.html" })
            ASSERT_TRUE(writeFile(home.filePath(file), "<p>"));
        // A link inside the permitted folder that leads out of it, and below it a second name for
        // the permitted folder itself.
        ASSERT_TRUE(QFile::link(home.filePath("outside"), home.filePath("package/web/escape")));
        ASSERT_TRUE(QFile::link(home.filePath("package"), home.filePath("package-link")));
    }
    QUrl file(const QString& relative) const { return QUrl::fromLocalFile(home.filePath(relative)); }

    TemporaryHome home;
};

TEST_F(TrustedPagePolicyTest, OnlyFilesUnderTheAllowedFoldersMayPost)
{
    const TrustedPagePolicy policy({ home.filePath("package"), home.filePath("packaged/web") });
    // A query or fragment does not change the answer, and neither does an upper-case scheme.
    // Parent steps count after resolving, also when percent-encoded: package/web/../../outside is
    // simply outside. A file address that names a host is refused, even for localhost.
    const QList<std::pair<QUrl, bool>> cases = {
        { file("package/web/index.html"), true },
        { file("package/web/sub/page.html"), true },
        { QUrl(file("package/web/index.html").toString() + "?x=1#top"), true },
        { file("packaged/web/index.html"), true },
        { file("outside/index.html"), false },
        { file("package-evil/index.html"), false },
        { file("package/web/escape/index.html"), false },
        { file("package/web/../../outside/index.html"), false },
        { QUrl("file://" + home.filePath("package/web/sub/../../../outside/index.html")), false },
        { file("package/web/missing.html"), false },
        { QUrl("file://" + home.filePath("package/web/%2e%2e/%2E%2E/outside/index.html")), false },
        { QUrl("file://" + home.filePath("package/web/..%2F..%2Foutside/index.html")), false },
        { QUrl("FILE://" + home.filePath("package/web/index.html")), true },
        { QUrl("file://otherhost" + home.filePath("package/web/index.html")), false },
        { QUrl("file://localhost" + home.filePath("package/web/index.html")), false },
        { QUrl("blob:file:///" + home.filePath("package/web/index.html")), false },
        { QUrl("https://example.com/index.html"), false },
        { QUrl("about:blank"), false },
        { QUrl("data:text/html,<p>"), false },
        { QUrl(), false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(policy.allows(url), allowed) << url.toString().toStdString();
}

TEST_F(TrustedPagePolicyTest, AnAllowedFolderMayItselfBeALink)
{
    // The root is resolved as well as the page, so both names of the folder work. The `escape`
    // link still leads to `outside` and stays refused.
    const TrustedPagePolicy policy({ home.filePath("package-link") });
    EXPECT_TRUE(policy.allows(file("package/web/index.html")));
    EXPECT_TRUE(policy.allows(file("package-link/web/index.html")));
    EXPECT_FALSE(policy.allows(file("package-link/web/escape/index.html")));
}

TEST_F(TrustedPagePolicyTest, TheDebugAddressAdmitsItsOriginOrItsFolder)
{
    TrustedPagePolicy policy({ home.filePath("package") });
    EXPECT_FALSE(policy.allows(QUrl("http://127.0.0.1:8080/app/")));
    policy.allowDebugAddress(QUrl("http://127.0.0.1:8080/app/index.html"));
    EXPECT_TRUE(policy.allows(QUrl("http://127.0.0.1:8080/other#route")));
    EXPECT_FALSE(policy.allows(QUrl("http://127.0.0.1:8081/app/index.html")));
    EXPECT_FALSE(policy.allows(QUrl("https://127.0.0.1:8080/app/index.html")));
    EXPECT_FALSE(policy.allows(QUrl("http://127.0.0.1.evil.example:8080/app/index.html")));
    EXPECT_FALSE(policy.allows(QUrl("blob:http://127.0.0.1:8080/0f0e")));
    EXPECT_FALSE(policy.allows(QUrl("data:text/html,<p>")));
    EXPECT_FALSE(policy.allows(file("outside/index.html")));

    // A second debug address replaces the first: the file is admitted now and the earlier origin
    // is refused again.
    policy.allowDebugAddress(file("outside/index.html"));
    EXPECT_TRUE(policy.allows(file("outside/index.html")));
    EXPECT_FALSE(policy.allows(QUrl("http://127.0.0.1:8080/app/index.html")));
    EXPECT_FALSE(policy.allows(file("package-evil/index.html")));
}

TEST_F(TrustedPagePolicyTest, TheStandardFoldersAreTheInstalledPackageAndThePackagedCopy)
{
    // The lists are compared in order, so the installed package has to come before the packaged
    // copy.
    EXPECT_EQ(TrustedPagePolicy::standard().allowedRoots(),
        QStringList({ Paths::documents() + "/QELWebContent", Bundle::main().resourcePath("web") }));
}

TEST(WebInspectorSwitchTest, OnlyTextTurnsItOn)
{
    // Text is trimmed at both ends and compared without regard to case, but as a whole word: "y
    // es" and "truee" fail. A real boolean true or the number 1 is refused because only strings
    // count.
    const QList<std::pair<QVariant, bool>> cases = {
        { QString("true"), true },
        { QString(" Yes \n"), true },
        { QString("ENABLED"), true },
        { QString("1"), true },
        { QString("on"), true },
        { QString("enable"), true },
        { QString("\tyes"), true },
        { QString("no"), false },
        { QString("0"), false },
        { QString("y es"), false },
        { QString(""), false },
        { QVariant(true), false },
        { QVariant(1), false },
        { QVariant(), false },
        { QString("truee"), false },
    };
    for (const auto& [value, on] : cases)
        EXPECT_EQ(NativeWebView::isInspectorSwitchOn(value), on) << value.toString().toStdString();
}
