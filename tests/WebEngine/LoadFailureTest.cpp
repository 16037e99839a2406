#include "tests/WebEngine/WebEngineFixture.h"
#include "tests/support/LoopbackServer.h"

using namespace qel;
using namespace qel::test;

namespace {

class RecordingDelegate : public NativeWebViewDelegate {
public:
    void webViewDidFinishLoad(NativeWebView*) override { ++finished; }
    void webView(NativeWebView*, const Error& error) override { failures.append(error); }
    int finished = 0;
    QList<Error> failures;
};

} // namespace

// A navigation that fails before its page came (the address refused it) is the provisional
// failure; one whose page came as an HTTP error is not. Both reach the delegate.
TEST_F(WebEngineTest, AFailureBeforeThePageCameIsProvisional)
{
    RecordingDelegate delegate;
    host->setDelegate(&delegate);
    const quint16 refused = refusedPort();
    ASSERT_NE(refused, 0);
    host->load(QStringLiteral("http://127.0.0.1:%1/").arg(refused));
    ASSERT_TRUE(waitUntil([&] { return delegate.failures.size() == 1; }, 10000));
    EXPECT_TRUE(
        diagnostics.lines().contains(QStringLiteral("❌ 临时加载失败: ") + delegate.failures[0].localizedDescription()));

    LoopbackServer server;
    server.setDefault("/missing", { 404, { { "Content-Type", "text/html" } }, "<p>not here</p>" });
    host->load(server.baseUrl() + QStringLiteral("/missing"));
    ASSERT_TRUE(waitUntil([&] { return delegate.failures.size() == 2; }, 10000));
    EXPECT_TRUE(
        diagnostics.lines().contains(QStringLiteral("❌ 加载失败: ") + delegate.failures[1].localizedDescription()));
    EXPECT_EQ(diagnostics.lines().filter(QStringLiteral("加载失败: ")).size(), 2);
    EXPECT_EQ(delegate.finished, 0);
    host->setDelegate(nullptr);
}
