/*
 * Creates a visible web view wired to the fixture's own processor, sender and dialogs, and turns
 * its asynchronous loads and scripts into calls that wait with a time limit. Pages are written
 * below the package folder, which is also the folder the view's page policy is built from.
 */
#include "tests/WebEngine/WebEngineFixture.h"

#include "tests/support/PageScript.h"

#include <QDir>
#include <QFileInfo>

namespace qel::test {

void WebEngineTest::SetUp()
{
    packageRoot = home.filePath(QStringLiteral("Documents/QELWebContent"));
    QDir().mkpath(packageRoot);
    processor.registerHandler(Web2NativeMessageType::set, recorder);
    host = makeHost();
}

// The host holds plain pointers to the processor and sender, so it goes before the members are
// destroyed.
void WebEngineTest::TearDown()
{
    host.reset();
}

std::unique_ptr<NativeWebView> WebEngineTest::makeHost()
{
    NativeWebView::Collaborators collaborators;
    collaborators.processor = &processor;
    collaborators.sender = &sender;
    collaborators.trustedPages = TrustedPagePolicy({ packageRoot });
    collaborators.dialogs = dialogs;
    auto made = std::make_unique<NativeWebView>(collaborators);
    made->resize(400, 300);
    made->show();
    return made;
}

QString WebEngineTest::writePage(const QString& relativeOrAbsolute, const QByteArray& html) const
{
    const QString path = QFileInfo(relativeOrAbsolute).isAbsolute()
        ? relativeOrAbsolute
        : packageRoot + QLatin1Char('/') + relativeOrAbsolute;
    EXPECT_TRUE(writeFile(path, html));
    return path;
}

bool WebEngineTest::loadPage(NativeWebView& target, const QString& path)
{
    bool finished = false;
    bool succeeded = false;
    auto connection = QObject::connect(target.page(), &QWebEnginePage::loadFinished, [&](bool ok) {
        finished = true;
        succeeded = ok;
    });
    target.loadLocalFile(path);
    const bool done = waitUntil([&] { return finished; }, 8000);
    // The lambda writes to locals of this call by reference, so a load that ends after the timeout
    // must no longer reach it.
    QObject::disconnect(connection);
    return done && succeeded;
}

QVariant WebEngineTest::evaluate(NativeWebView& target, const QString& script, int timeoutMs)
{
    return runScript(*target.page(), script, timeoutMs).value_or(QVariant());
}

} // namespace qel::test
