#pragma once

#include <QDateTime>
#include <QString>

namespace qel {

// "yyyyMMdd'T'HHmmss'Z'" in GMT, for example "20261219T140742Z": the x-amz-date of
// object-storage requests and the time stamp of log lines.
class ISO8601DateFormatter {
public:
    static const ISO8601DateFormatter& shared();
    QString string(const QDateTime& date) const;

private:
    ISO8601DateFormatter() = default;
};

} // namespace qel
