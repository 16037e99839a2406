#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qel {

// The outcome of a script run in a page: the script's value, or the error it ended with.
struct ScriptOutcome {
    QVariant value;
    std::optional<Error> error;
    bool succeeded() const { return !error.has_value(); }

    // The script threw: the error carries what it threw, as text.
    static ScriptOutcome thrown(const QString& what);
    // The page ran nothing (it went away, or the script could not start).
    static ScriptOutcome notRun();
};

// A page that runs scripts for the native-to-web sender. A QObject so that the sender
// can hold it weakly: it goes away with its web view. Main thread only.
class JavaScriptEvaluator : public QObject {
public:
    using Completion = std::function<void(const ScriptOutcome&)>;
    using QObject::QObject;
    // The completion is called once, on the main thread.
    virtual void evaluateJavaScript(const QString& script, Completion completion) = 0;
    // Hands a message's compact JSON text (UTF-8) to the page's window.receiveNativeMessage;
    // the completion gets what the call returned or threw. Here: by the script of
    // javaScriptCallOf().
    virtual void receiveNativeMessage(const QByteArray& json, Completion completion);
};

} // namespace qel
