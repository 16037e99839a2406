#pragma once

#include <QDateTime>
#include <QString>

namespace qel {

// "EEE, dd MMM yyyy HH:mm:ss z" in English and GMT whatever the user's locale, for
// example "Sat, 19 Dec 2026 14:07:42 GMT".
class RFC1123DateFormatter {
public:
    static const RFC1123DateFormatter& shared();
    QString string(const QDateTime& date) const;

private:
    RFC1123DateFormatter() = default;
};

} // namespace qel
