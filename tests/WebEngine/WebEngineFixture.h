#pragma once

#include "qel/Platform/Diagnostics.h"
#include "qel/Web/Native2WebMessageSender.h"
#include "qel/Web/NativeWebPage.h"
#include "qel/Web/NativeWebView.h"
#include "qel/Web/Web2NativeMessageProcessor.h"
#include "tests/support/TestSupport.h"

#include <QList>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

class RecordingHandler : public Web2NativeMessageHandler {
public:
    void handle(const Web2NativeMessage& message) override { messages.append(message); }
    QList<Web2NativeMessage> messages;
};

class ScriptedDialogs : public PageDialogPresenter {
public:
    void alert(const QString& message) override { calls.append(QStringLiteral("alert:") + message); }
    bool confirm(const QString& message) override
    {
        calls.append(QStringLiteral("confirm:") + message);
        return confirmAnswer;
    }
    std::optional<QString> prompt(const QString& prompt, const QString& defaultText) override
    {
        calls.append(QStringLiteral("prompt:") + prompt + QLatin1Char('|') + defaultText);
        return promptAnswer;
    }
    QStringList calls;
    bool confirmAnswer = true;
    std::optional<QString> promptAnswer;
};

// A web view host over its own processor and sender, whose allowed package folder is
// Documents/QELWebContent in a temporary home.
class WebEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<NativeWebView> makeHost();
    // Writes the page under the package folder (or anywhere, for an absolute path) and loads it.
    QString writePage(const QString& relativeOrAbsolute, const QByteArray& html) const;
    bool loadPage(NativeWebView& host, const QString& path);
    // Runs a script in the page and waits for its value; invalid when none came in time.
    QVariant evaluate(NativeWebView& host, const QString& script, int timeoutMs = 5000);

    TemporaryHome home;
    QString packageRoot;
    Diagnostics::Capture diagnostics;
    Web2NativeMessageProcessor processor;
    Native2WebMessageSender sender;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<RecordingHandler> recorder = std::make_shared<RecordingHandler>();
    std::unique_ptr<NativeWebView> host;
};

} // namespace qel::test
