#pragma once

#include "qel/Web/Web2NativeMessage.h"
#include "qel/Web/Web2NativeMessageHandler.h"
#include "qel/Web/Web2NativeMessageType.h"

#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>

namespace qel {

// A handler's one table of the types it takes, each with the member that handles it. The
// handler's handle() follows it, and its types are registered from it in the table's order,
// so that a type is named once, here.
template <typename Handler> class Web2NativeMessageRoutes {
public:
    using Action = void (Handler::*)(const Web2NativeMessage& message);
    struct Route {
        Web2NativeMessageType type;
        Action action;
    };

    Web2NativeMessageRoutes(std::initializer_list<Route> routes)
    {
        for (const Route& route : routes) {
            types_.append(route.type);
            actions_.insert(rawValue(route.type), route.action);
        }
    }

    // The table's types, in its order: the order they are registered in.
    const QList<Web2NativeMessageType>& types() const { return types_; }

    // Hands the message to the member of its type; false when the table has no such type.
    bool follow(Handler& handler, const Web2NativeMessage& message) const
    {
        const Action action = actions_.value(message.type);
        if (!action)
            return false;
        (handler.*action)(message);
        return true;
    }

private:
    QList<Web2NativeMessageType> types_;
    QHash<QString, Action> actions_;
};

// A handler whose handle() is its table's: `Handler::routes()` gives the table.
template <typename Handler> class RoutedWeb2NativeMessageHandler : public Web2NativeMessageHandler {
public:
    void handle(const Web2NativeMessage& message) override
    {
        Handler::routes().follow(static_cast<Handler&>(*this), message);
    }
};

} // namespace qel
