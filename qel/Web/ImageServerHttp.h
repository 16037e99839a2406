#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace qel::imageserver {

// The HTTP side of the loopback image server: one request head (through its blank line) in,
// one complete response out.
// Pure apart from its diagnostic lines; the server supplies the cache look-ups.

// A response: its head (status line, headers, blank line) and its body, sent one after the
// other. A preview's answer is made once, when it is stored, and shared by every request.
struct Answer {
    QByteArray head;
    QByteArray body;
};

struct Cache {
    std::function<std::optional<Answer>(const QString& id)> image; // the preview's answer
    std::function<std::pair<int, qint64>()> countAndBytes; // images cached, their total size
};

Answer respond(const QByteArray& request, quint16 port, const Cache& cache);

QString mimeType(const QByteArray& image);
QString reasonPhrase(int statusCode);
Answer errorResponse(int statusCode, const QString& message);
Answer imageResponse(const QByteArray& image);
Answer jsonResponse(const QString& json);
QString statusJson(quint16 port, int count, qint64 totalBytes);
// A double in the shortest form that reads back the same, "0.0" for zero.
QString shortestDouble(double value);
// The saved port text: decimal, optional leading "+", 1 to 65535 (0 counts as none).
std::optional<quint16> parseSavedPort(const std::optional<QString>& text);

} // namespace qel::imageserver
