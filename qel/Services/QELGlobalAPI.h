#pragma once

#include "qel/Services/FileType.h"
#include "qel/Services/QJAPIEndpoint.h"

namespace qel {

// The service's endpoints. Only the version check is sent; the two file endpoints
// are declared with the values they carry, which are not sent.
class QELGlobalAPI : public QJAPIEndpoint {
public:
    enum class Case { fileCheck, fileUpload, versionJson };
    struct FileUploadValues {
        QString md5;
        QString appName;
        QString path;
        qint32 size = 0;
        FileType fileType = FileType::all;
        QString fileName;
    };

    static QELGlobalAPI fileCheck(QString md5);
    static QELGlobalAPI fileUpload(FileUploadValues values);
    static QELGlobalAPI versionJson();

    Case kind() const { return kind_; }
    const QString& md5() const { return md5_; }
    const FileUploadValues& uploadValues() const { return upload_; }

    QString path() const override;
    QByteArray method() const override;
    QMap<QString, QString> headers() const override;

private:
    explicit QELGlobalAPI(Case kind)
        : kind_(kind)
    {
    }

    Case kind_;
    QString md5_;
    FileUploadValues upload_;
};

} // namespace qel
