#pragma once

#include <QByteArray>

#include <optional>

namespace qel::ContentDecoding {

// Undoes a reply's Content-Encoding: "gzip", or "deflate" in its zlib or its raw form.
// Other encodings pass through unchanged; a body that does not inflate gives nothing.
std::optional<QByteArray> decode(const QByteArray& body, const QByteArray& contentEncoding);

} // namespace qel::ContentDecoding
