#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace qel {

// Which pages may post messages to native code: files under one of the allowed folders
// (the installed web package, the packaged copy), and the address that "debug-change-url"
// loaded. Paths are compared after resolving "..", "." and symbolic links, so a link or a
// relative path cannot lead out of a folder. Everything else may be shown but not post.
class TrustedPagePolicy {
public:
    explicit TrustedPagePolicy(QStringList allowedRoots);
    // Documents/"QELWebContent" and the application's "web" resource folder.
    static TrustedPagePolicy standard();

    bool allows(const QUrl& pageUrl) const;
    // A file address admits its folder, any other address its origin (scheme, host and port).
    void allowDebugAddress(const QUrl& address);

    const QStringList& allowedRoots() const { return roots_; }

private:
    static bool isUnder(const QString& canonicalPath, const QString& root);

    QStringList roots_;
    std::optional<QUrl> debugAddress_;
};

} // namespace qel
