/*
 * Keeps the package in front on each phone, with one fallback for phones that have no entry. The
 * first values come from a comma-separated option and setPackage replaces them one by one;
 * startedPackage only reads a shell line and leaves the table alone.
 */
#include "VUDevodi/internal/ForegroundApps.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// An Android package name: dot-separated parts that begin with a letter, at least two of them.
bool isPackageName(const QString& text)
{
    static const QRegularExpression package(QStringLiteral("^[A-Za-z]\\w*(\\.[A-Za-z]\\w*)+$"));
    return package.match(text).hasMatch();
}

} // namespace

ForegroundApps ForegroundApps::fromOption(const QString& option)
{
    ForegroundApps apps;
    for (const QString& entry : option.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // Without '=' the index is -1 and the whole entry is the package. "com.a.b,p1=com.c.d"
        // gives p1 com.c.d and other phones com.a.b; a later duplicate wins.
        const QString package = entry.mid(equals + 1).trimmed();
        if (!isPackageName(package))
            continue;
        if (equals < 0)
            apps.everyPhone_ = package;
        else if (const QString deviceID = entry.left(equals).trimmed(); !deviceID.isEmpty())
            apps.byDevice_.insert(deviceID, package);
    }
    return apps;
}

ForegroundApps ForegroundApps::fromEnvironment()
{
    return fromOption(qEnvironmentVariable(environmentVariable));
}

QString ForegroundApps::package(const QString& deviceID) const
{
    return byDevice_.value(deviceID, everyPhone_);
}

void ForegroundApps::setPackage(const QString& deviceID, const QString& package)
{
    // Stored unchecked: even an empty package hides the fallback for this device.
    byDevice_.insert(deviceID, package);
}

std::optional<QString> ForegroundApps::startedPackage(const QString& shellLine)
{
    const QStringList words = shellLine.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 3 || words[0] != QLatin1String("am") || words[1] != QLatin1String("start"))
        return std::nullopt;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const qsizetype slash = words[i].indexOf(QLatin1Char('/'));
        // Needs text on both sides of the slash: "am start -n com.a.b/.Main" gives com.a.b, while
        // "image/png" fails as a one-part name.
        if (slash > 0 && slash + 1 < words[i].size() && isPackageName(words[i].left(slash)))
            return words[i].left(slash);
    }
    return std::nullopt;
}
