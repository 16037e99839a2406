#include "qel/Services/SettingsDocument.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace qel {

namespace {

// A text as JSON writes it, quotes included: Qt's own escaping, from the text of a one-text
// array ("[" and "]" dropped).
QByteArray quoted(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

// One pass over the kept entries in key order, the changes merged in: the entries between
// two changes are copied as one run.
void SettingsDocument::apply(const Changes& changes)
{
    if (changes.isEmpty())
        return;
    std::vector<Changes::const_iterator> sorted;
    sorted.reserve(size_t(changes.size()));
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        sorted.push_back(it);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });

    std::vector<QString> keys;
    std::vector<qsizetype> sizes;
    keys.reserve(keys_.size() + sorted.size());
    sizes.reserve(keys.capacity());
    QByteArray entries;
    entries.reserve(entries_.size() + 64 * qsizetype(sorted.size()));
    size_t next = 0; // the first kept entry not yet passed
    qsizetype offset = 0; // where it starts in entries_
    qsizetype runStart = 0; // where the entries passed since the last change start
    const auto copyRun = [&] { entries.append(entries_.constData() + runStart, offset - runStart); };
    for (const auto& change : sorted) {
        for (; next < keys_.size() && keys_[next] < change.key(); ++next) {
            keys.push_back(std::move(keys_[next]));
            sizes.push_back(sizes_[next]);
            offset += sizes_[next];
        }
        copyRun();
        if (next < keys_.size() && keys_[next] == change.key())
            offset += sizes_[next++]; // replaced or removed
        runStart = offset;
        if (change.value()) {
            const qsizetype before = entries.size();
            entries += "    " + quoted(change.key()) + ": " + quoted(*change.value()) + ",\n";
            keys.push_back(change.key());
            sizes.push_back(entries.size() - before);
        }
    }
    for (; next < keys_.size(); ++next) {
        keys.push_back(std::move(keys_[next]));
        sizes.push_back(sizes_[next]);
        offset += sizes_[next];
    }
    copyRun();
    keys_ = std::move(keys);
    sizes_ = std::move(sizes);
    entries_ = std::move(entries);
}

QByteArray SettingsDocument::text() const
{
    if (entries_.isEmpty())
        return QByteArrayLiteral("{\n}\n");
    QByteArray text;
    text.reserve(entries_.size() + 4);
    text += "{\n";
    text.append(entries_.constData(), entries_.size() - 2); // the last entry takes no comma
    text += "\n}\n";
    return text;
}

} // namespace qel
