#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace qel {

// What the REST client reads of an endpoint to build its request. The base URL is the
// client's own (the same for every endpoint), given to it when it is made.
class QJAPIEndpoint {
public:
    virtual ~QJAPIEndpoint() = default;
    // The path after the base, including any query.
    virtual QString path() const = 0;
    virtual QByteArray method() const = 0;
    virtual QMap<QString, QString> headers() const = 0;
};

} // namespace qel
