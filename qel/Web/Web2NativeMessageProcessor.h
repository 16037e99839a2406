#pragma once

#include "qel/Web/Web2NativeMessage.h"
#include "qel/Web/Web2NativeMessageHandler.h"
#include "qel/Web/Web2NativeMessageType.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace qel {

// Parses the page's messages and hands each to the handlers of its type string, in
// registration order. Main thread only; handlers live as long as the processor.
class Web2NativeMessageProcessor {
public:
    using HandlerList = QList<std::shared_ptr<Web2NativeMessageHandler>>;

    static Web2NativeMessageProcessor& shared();

    void registerHandler(Web2NativeMessageType type, std::shared_ptr<Web2NativeMessageHandler> handler);
    void process(const QString& jsonString);
    void process(const QJsonObject& dictionary);
    void dispatch(const Web2NativeMessage& message);

    HandlerList handlers(const QString& type) const { return handlers_.value(type); }
    QStringList registeredTypes() const { return handlers_.keys(); }

private:
    QHash<QString, HandlerList> handlers_;
};

} // namespace qel
