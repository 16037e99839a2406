#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace qel {

// The settings file's text, kept between saves: an indented JSON object of texts whose
// entries are encoded once, when their key is set, and kept side by side in one buffer, so
// that a save encodes only what changed and copies the rest whole. The text is the one
// QJsonDocument writes for the same object, byte for byte.
class SettingsDocument {
public:
    // Each key's new value, or its removal.
    using Changes = QHash<QString, std::optional<QString>>;

    void apply(const Changes& changes);
    QByteArray text() const;

private:
    // In the order a JSON object keeps its keys (UTF-16 code units), each key's entry
    // ("    "key": "value",\n") and its size in the buffer.
    std::vector<QString> keys_;
    std::vector<qsizetype> sizes_;
    QByteArray entries_;
};

} // namespace qel
