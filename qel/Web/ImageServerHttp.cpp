/*
 * Turns the raw bytes of one request into a complete answer. The request passes through stages,
 * and the first that fails ends it with an error answer: complete head, text decoding, request
 * line, peer, method, then path. Previews come out of the cache as ready answers, while errors and
 * the status text are built for each request. No state is kept here: the port and the cache come
 * in with the call.
 */
#include "qel/Web/ImageServerHttp.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Utf8Text.h"

#include <QStringList>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace qel::imageserver {

namespace {

// Writes the headers in the order given and adds none itself, so each caller must supply a
// Content-Length that matches the body. The body stays apart from the head, which lets a preview's
// bytes be shared instead of copied behind its headers.
Answer message(const QString& statusLine, const QList<QPair<QString, QString>>& headers, const QByteArray& body)
{
    QByteArray head = statusLine.toUtf8() + "\r\n";
    for (const auto& [name, value] : headers)
        head += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    head += "\r\n";
    return { head, body };
}

// IPv6 loopback is listed in both spellings because the callers differ: a Host header keeps the
// brackets, while QUrl::host() returns the address without them.
bool isLoopbackHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("127.0.0.1") || lower == QLatin1String("localhost") || lower == QLatin1String("::1")
        || lower == QLatin1String("[::1]");
}

// Previews are for this application's pages only: a request that a web page elsewhere
// (or a rebound host name) makes in the user's browser is refused.
bool isAllowedPeer(const QStringList& headerLines, quint16 port)
{
    for (const QString& line : headerLines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("host")) {
            const QString expected = QStringLiteral(":%1").arg(port);
            // The port must be present and be this listener's own. With port 8080,
            // "localhost:8080" loses its last five characters and leaves "localhost", which
            // passes; a bare "localhost" or another port is refused.
            if (!value.endsWith(expected) || !isLoopbackHost(value.chopped(expected.size())))
                return false;
        } else if (name == QLatin1String("origin")) {
            if (value == QLatin1String("null"))
                continue;
            const QUrl origin(value);
            const QString scheme = origin.scheme().toLower();
            if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
                continue;
            if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && isLoopbackHost(origin.host()))
                continue;
            return false;
        }
    }
    return true;
}

// Every "%" must begin an escape of two hex digits, or the target is no URL at all.
bool hasOnlyWellFormedEscapes(const QString& target)
{
    const auto isHex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    for (qsizetype i = target.indexOf(QLatin1Char('%')); i >= 0; i = target.indexOf(QLatin1Char('%'), i + 1)) {
        // The length test comes first so that a cut-off escape is never read past the end: in
        // "a%2" the sign is at 1 and the size is 3, so 1 + 2 >= 3 refuses it.
        if (i + 2 >= target.size() || !isHex(target[i + 1]) || !isHex(target[i + 2]))
            return false;
    }
    return true;
}

Answer screenshot(const QString& target, const Cache& cache)
{
    if (!hasOnlyWellFormedEscapes(target))
        return errorResponse(400, QStringLiteral("Missing image ID"));
    // Only the query matters; "deviceId" without "=" has no value, "deviceId=" an empty one.
    const qsizetype question = target.indexOf(QLatin1Char('?'));
    std::optional<QString> id;
    if (question >= 0) {
        QString query = target.mid(question + 1);
        if (const qsizetype hash = query.indexOf(QLatin1Char('#')); hash >= 0)
            query.truncate(hash);
        for (const QString& item : query.split(QLatin1Char('&'))) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            // Decoding happens after the split, so an escaped separator stays inside its value:
            // "deviceId=a%26b" gives the id "a&b".
            const QString name = QUrl::fromPercentEncoding((equals < 0 ? item : item.left(equals)).toUtf8());
            if (name != QLatin1String("deviceId"))
                continue;
            if (equals >= 0)
                id = QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
            // The first deviceId decides, even when it has no value: "deviceId&deviceId=5" leaves
            // the id unset and is answered with 400. An empty value still counts as an id and goes
            // on to the cache lookup.
            break;
        }
    }
    if (!id)
        return errorResponse(400, QStringLiteral("Missing image ID"));
    // The lines of a preview's request are handed over as their pieces, put together on the
    // diagnostics writer's thread.
    Diagnostics::line(DiagnosticsLine("🔍 请求图片 ID: ").quoted(*id));
    std::optional<Answer> image = cache.image(*id);
    if (!image) {
        Diagnostics::line(DiagnosticsLine("❌ 图片不存在: ").quoted(*id));
        return errorResponse(404, QStringLiteral("Image not found"));
    }
    // The size is whole kilobytes rounded down, so an image under 1024 bytes is noted as 0 KB.
    Diagnostics::line(
        DiagnosticsLine("✅ 从内存缓存返回图片: ") << *id << " (" << qint64(image->body.size() / 1024) << " KB)");
    Diagnostics::line(DiagnosticsLine("http 发送响应 sendImageResponse"));
    return std::move(*image);
}

} // namespace

Answer respond(const QByteArray& request, quint16 port, const Cache& cache)
{
    // Only a complete head is judged: with its end cut off, the Host and Origin lines that
    // the peer check needs could be the part that is missing.
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    // The blank line can be missing when the peer stops sending early or its head reaches the size
    // cap of the connection.
    if (headEnd < 0)
        return errorResponse(400, QStringLiteral("Bad Request"));
    const std::optional<QString> text = utf8Text(request.left(headEnd));
    if (!text)
        return errorResponse(400, QStringLiteral("Bad Request"));
    // Empty lines are skipped, so the first line with content is taken as the request line even if
    // blank ones precede it.
    const QStringList pieces = text->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return errorResponse(400, QStringLiteral("Bad Request"));
    const QStringList parts = pieces.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Method and target are enough; the protocol version is not looked at.
    if (parts.size() < 2)
        return errorResponse(400, QStringLiteral("Bad Request"));
    const QString& method = parts[0];
    const QString& target = parts[1];
    Diagnostics::line(DiagnosticsLine("📥 收到请求: ").quoted(method + QLatin1Char(' ') + target));
    // The request line is left out, since a colon in its target would make it look like a header.
    // Checked before method and path, so a refused peer gets 403 whatever it asks for.
    if (!isAllowedPeer(pieces.mid(1), port))
        return errorResponse(403, QStringLiteral("Forbidden"));
    if (method != QLatin1String("GET"))
        return errorResponse(405, QStringLiteral("Method Not Allowed"));
    // A prefix match, which lets the query follow; the status paths below must match exactly, so
    // "/status?x=1" is answered with 404.
    if (target.startsWith(QLatin1String("/screenshot")))
        return screenshot(target, cache);
    if (target == QLatin1String("/") || target == QLatin1String("/status")) {
        const auto [count, bytes] = cache.countAndBytes();
        return jsonResponse(statusJson(port, count, bytes));
    }
    return errorResponse(404, QStringLiteral("Not Found"));
}

QString mimeType(const QByteArray& image)
{
    // The WebP test reads up to byte 11, so anything shorter than 12 bytes is left unrecognised,
    // even if it begins like one of the other formats.
    if (image.size() < 12)
        return QStringLiteral("application/octet-stream");
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.constData());
    if (bytes[0] == 0x47 && bytes[1] == 0x49 && bytes[2] == 0x46)
        return QStringLiteral("image/gif");
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return QStringLiteral("image/jpeg");
    if (bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47)
        return QStringLiteral("image/png");
    if (bytes[8] == 0x57 && bytes[9] == 0x45 && bytes[10] == 0x42 && bytes[11] == 0x50)
        return QStringLiteral("image/webp");
    if (bytes[0] == 0x42 && bytes[1] == 0x4D)
        return QStringLiteral("image/bmp");
    return QStringLiteral("application/octet-stream");
}

QString reasonPhrase(int statusCode)
{
    switch (statusCode) {
    case 200:
        return QStringLiteral("OK");
    case 400:
        return QStringLiteral("Bad Request");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 500:
        return QStringLiteral("Internal Server Error");
    default:
        return QStringLiteral("Unknown");
    }
}

Answer errorResponse(int statusCode, const QString& text)
{
    Diagnostics::line(QStringLiteral("http 发送响应 sendResponse"));
    // Encoded first because Content-Length counts bytes, which for non-ASCII text are more than
    // the characters of the string.
    const QByteArray body = text.toUtf8();
    return message(QStringLiteral("HTTP/1.1 %1 %2").arg(statusCode).arg(reasonPhrase(statusCode)),
        { { QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=utf-8") },
            { QStringLiteral("Content-Length"), QString::number(body.size()) },
            { QStringLiteral("Connection"), QStringLiteral("close") },
            { QStringLiteral("Access-Control-Allow-Origin"), QStringLiteral("*") } },
        body);
}

// Made when the preview is stored; its line comes with each request it answers.
Answer imageResponse(const QByteArray& image)
{
    // The type is worked out from the bytes once, here, and not again per request. The max-age is
    // in seconds and comes to 365 days, during which a browser may reuse the image without asking
    // again.
    return message(QStringLiteral("HTTP/1.1 200 OK"),
        { { QStringLiteral("Content-Type"), mimeType(image) },
            { QStringLiteral("Content-Length"), QString::number(image.size()) },
            { QStringLiteral("Cache-Control"), QStringLiteral("public, max-age=31536000") },
            { QStringLiteral("Connection"), QStringLiteral("close") },
            { QStringLiteral("Access-Control-Allow-Origin"), QStringLiteral("*") } },
        image);
}

Answer jsonResponse(const QString& json)
{
    Diagnostics::line(QStringLiteral("http 发送响应 sendJSONResponse"));
    const QByteArray body = json.toUtf8();
    return message(QStringLiteral("HTTP/1.1 200 OK"),
        { { QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8") },
            { QStringLiteral("Content-Length"), QString::number(body.size()) },
            { QStringLiteral("Connection"), QStringLiteral("close") },
            { QStringLiteral("Access-Control-Allow-Origin"), QStringLiteral("*") } },
        body);
}

QString statusJson(quint16 port, int count, qint64 totalBytes)
{
    // Only the size goes through shortestDouble, so it keeps a decimal point when whole: 1572864
    // bytes print as 1.5, and an empty cache as 0.0.
    return QStringLiteral("{\n    \"status\": \"running\",\n    \"port\": %1,\n    \"cached_images\": %2,\n    "
                          "\"total_size_mb\": %3\n}")
        .arg(port)
        .arg(count)
        .arg(shortestDouble(static_cast<double>(totalBytes) / 1024.0 / 1024.0));
}

QString shortestDouble(double value)
{
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain digits between 1e-4 and 2^53, exponent form outside, as the status reader expects.
    const bool plain = value == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // Within the plain range that stays well under the 64 characters of the buffer, as does the
    // exponent form.
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Marks whole numbers as fractional: 3 becomes "3.0". The exponent form is left as it is.
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Accepts decimal digits with at most one leading plus and a value from 1 to 65535: "+8080" gives
// 8080, while "0", "65536" and "++80" give nothing.
std::optional<quint16> parseSavedPort(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QString digits = *text;
    if (digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return std::nullopt;
    // Checked by hand because toUInt alone would also let surrounding spaces through.
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok);
    // A number too large for uint clears ok, so it is refused here before the narrowing cast could
    // wrap it.
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

} // namespace qel::imageserver
