#include "tests/WebEngine/WebEngineFixture.h"

using namespace qel::test;

// A script result that comes after the wait gave up must not become the next script's result
// (nor land in the frame of a call that has returned).
TEST_F(WebEngineTest, ALateScriptResultIsDropped)
{
    ASSERT_TRUE(loadPage(*host, writePage(QStringLiteral("web/index.html"), "<!doctype html><p>page</p>")));
    EXPECT_FALSE(evaluate(*host, QStringLiteral("var end = Date.now() + 400; while (Date.now() < end) {} 'late'"), 50)
                     .isValid());
    // The page is still busy with the first script when the second one is asked for.
    EXPECT_EQ(
        evaluate(*host, QStringLiteral("var end = Date.now() + 300; while (Date.now() < end) {} 'fresh'")).toString(),
        QStringLiteral("fresh"));
}
