#pragma once

#include <QSize>
#include <QString>

// The format of the decoded frames that follow it.
class QJFormatDescription {
public:
    explicit QJFormatDescription(QSize dimensions)
        : dimensions_(dimensions)
    {
    }

    QSize dimensions() const { return dimensions_; }
    QString description() const
    {
        return QStringLiteral("<QJFormatDescription video %1x%2>").arg(dimensions_.width()).arg(dimensions_.height());
    }

private:
    QSize dimensions_;
};
