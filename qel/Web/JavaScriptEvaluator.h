#pragma once

#include "qel/Platform/Error.h"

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
};

// A page that runs scripts for the native-to-web sender. A QObject so that the sender
// can hold it weakly: it goes away with its web view. Main thread only.
class JavaScriptEvaluator : public QObject {
public:
    using QObject::QObject;
    // The completion is called once, on the main thread.
    virtual void evaluateJavaScript(const QString& script, std::function<void(const ScriptOutcome&)> completion) = 0;
};

} // namespace qel
