#pragma once

#include <QString>
#include <QVariant>

namespace qel {

// The application folder, laid out like a bundle:
// qel.app/Contents/{Info.plist, MacOS/qel, Resources/}.
class Bundle {
public:
    // The running application's folder, found from its executable's path.
    static Bundle main();
    explicit Bundle(QString bundlePath);

    const QString& bundlePath() const { return path_; }
    QString contentsPath() const;
    QString resourcesPath() const;
    QString resourcePath(const QString& relative) const;
    QString executablePath() const;
    QString infoPlistPath() const;
    // Read anew at every call; empty when the file is missing or unreadable.
    QVariantMap infoDictionary() const;
    QVariant infoValue(const QString& key) const;

    // Tests run from build folders without a bundle; they point main() at one.
    static void setMainBundlePathOverride(const QString& path);

private:
    QString path_;
};

} // namespace qel
