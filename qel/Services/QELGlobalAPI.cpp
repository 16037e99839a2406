/*
 * Describes each request as a value: a factory fixes the kind, path and method derive their
 * answers from it, and the headers are the same for every kind.
 */
#include "qel/Services/QELGlobalAPI.h"

namespace qel {

QELGlobalAPI QELGlobalAPI::fileCheck(QString md5)
{
    QELGlobalAPI api(Case::fileCheck);
    api.md5_ = std::move(md5);
    return api;
}

QELGlobalAPI QELGlobalAPI::fileUpload(FileUploadValues values)
{
    QELGlobalAPI api(Case::fileUpload);
    // Copied before values is moved from, so md5() answers for an upload as it does for a check.
    api.md5_ = values.md5;
    api.upload_ = std::move(values);
    return api;
}

QELGlobalAPI QELGlobalAPI::versionJson()
{
    return QELGlobalAPI(Case::versionJson);
}

QString QELGlobalAPI::path() const
{
    switch (kind_) {
    case Case::fileCheck:
        return QStringLiteral("/rest/cph/user/file/check");
    case Case::fileUpload:
        return QStringLiteral("/rest/cph/user/file/upload");
    case Case::versionJson:
        break;
    }
    // Reached for versionJson, whose query string is part of the path.
    return QStringLiteral("/rest/sys/version-json?system=3");
}

QByteArray QELGlobalAPI::method() const
{
    return kind_ == Case::versionJson ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
}

QMap<QString, QString> QELGlobalAPI::headers() const
{
    return {
        { QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded") },
        { QStringLiteral("Accept-Encoding"), QStringLiteral("gzip,deflate") },
        { QStringLiteral("X-Client-Type"), QStringLiteral("MAC") },
    };
}

} // namespace qel
