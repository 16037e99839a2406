#pragma once

#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Web/JavaScriptEvaluator.h"
#include "qel/Web/Native2WebMessage.h"
#include "qel/Web/Web2NativeMessage.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace qel::test {

// Stands in for the page: keeps the JSON text of every message it receives.
class RecordingPage : public JavaScriptEvaluator {
public:
    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        // window.receiveNativeMessage('...')
        QString text = script.mid(29, script.size() - 31);
        text.replace("\\'", "'").replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\");
        messages.append(text);
        completion(ScriptOutcome { QVariant("ok"), std::nullopt });
    }
    QStringList messages;
};

inline Web2NativeMessage message(const QString& type, const char* dataJson = "{}")
{
    return Web2NativeMessage { type, std::nullopt, *Json::parse(QByteArray(dataJson)) };
}

} // namespace qel::test
