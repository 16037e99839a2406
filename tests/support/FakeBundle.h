#pragma once

#include <QString>

#include <optional>

namespace qel::test {

// A small application folder laid out like qel.app. Its executable is a shell script that,
// when `marker` is given, writes its own bundle's version into that file.
struct FakeBundle {
    std::optional<QString> identifier = QStringLiteral("com.qel.client");
    std::optional<QString> version = QStringLiteral("1.0.0");
    QString marker;
    bool write(const QString& bundlePath) const;
};

} // namespace qel::test
