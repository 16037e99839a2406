/*
 * Inflates a reply body in memory, with the encoding name choosing which wrapper zlib expects. The
 * name is matched without regard to case or surrounding spaces, and each attempt reads the body
 * from its start with a fresh stream.
 */
#include "qel/Services/ContentDecoding.h"

#include <zlib.h>

namespace qel::ContentDecoding {

namespace {

// The window bits also select the format: 15 expects a zlib header, adding 16 expects gzip, and a
// negative value means raw deflate.
constexpr int zlibWindow = 15;
constexpr int gzipWindow = 15 + 16;
constexpr int rawWindow = -15;

std::optional<QByteArray> inflateWith(const QByteArray& in, int windowBits)
{
    z_stream stream {};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    stream.avail_in = static_cast<uInt>(in.size());
    QByteArray out;
    char chunk[16384];
    int status = Z_OK;
    // Each pass yields at most 16384 bytes, so 40000 arrive as 16384, 16384 and 7232. Input that
    // runs out early ends the loop with a status other than Z_OK.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    // Anything short of the stream's end (a truncated or corrupt body) is a failure.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> decode(const QByteArray& body, const QByteArray& contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    // Nothing to inflate is a valid empty body; zlib would report it as incomplete.
    if (body.isEmpty())
        return body;
    if (encoding == "gzip" || encoding == "x-gzip")
        return inflateWith(body, gzipWindow);
    if (encoding == "deflate") {
        // Servers send "deflate" both with and without the zlib wrapper.
        if (std::optional<QByteArray> wrapped = inflateWith(body, zlibWindow))
            return wrapped;
        return inflateWith(body, rawWindow);
    }
    return body;
}

} // namespace qel::ContentDecoding
