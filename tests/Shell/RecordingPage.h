#pragma once

#include "qel/Web/JavaScriptEvaluator.h"
#include "qel/Web/Native2WebMessageSender.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace qel::test {

// Stands in for the page: keeps every message the sender delivers.
class RecordingPage : public JavaScriptEvaluator {
public:
    void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) override
    {
        scripts.append(script);
        completion(ScriptOutcome { QVariant(QStringLiteral("ok")), std::nullopt });
    }
    // The JSON the page's receive function got, parsed.
    QJsonObject message(qsizetype i) const
    {
        QString text = scripts.at(i);
        text = text.mid(29, text.size() - 31);
        text.replace("\\'", "'").replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\");
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> all;
        for (qsizetype i = 0; i < scripts.size(); ++i)
            all.append(message(i));
        return all;
    }
    QStringList scripts;
};

} // namespace qel::test
