#include "qel/Platform/DiagnosticsLine.h"

#include <charconv>

namespace qel {

namespace {
template <typename... Cases> struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <typename... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;
} // namespace

DiagnosticsLine& DiagnosticsLine::operator<<(const QString& text) &
{
    pieces_.append(text);
    return *this;
}

DiagnosticsLine& DiagnosticsLine::operator<<(qint64 number) &
{
    pieces_.append(number);
    return *this;
}

DiagnosticsLine& DiagnosticsLine::quoted(const QString& text) &
{
    pieces_.append(DiagnosticsQuoted { text });
    return *this;
}

DiagnosticsLine& DiagnosticsLine::quotedJsonText(QList<JsonPart> parts) &
{
    pieces_.append(DiagnosticsQuotedJson { std::move(parts) });
    return *this;
}

void DiagnosticsLine::appendUtf8(QByteArray& out) const
{
    for (const DiagnosticsPiece& piece : pieces_) {
        std::visit(Overloaded {
                       [&](const DiagnosticsLiteral& literal) { out.append(literal.bytes, literal.size); },
                       [&](qint64 number) {
                           char digits[24];
                           const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                           out.append(digits, end - digits);
                       },
                       [&](const QString& text) { out += text.toUtf8(); },
                       [&](const DiagnosticsQuoted& quoted) { out += qel::quotedInput(quoted.text).toUtf8(); },
                       [&](const DiagnosticsQuotedJson& json) { out += qel::quotedJsonText(json.parts).toUtf8(); },
                   },
            piece);
    }
}

QString DiagnosticsLine::text() const
{
    QByteArray bytes;
    appendUtf8(bytes);
    return QString::fromUtf8(bytes);
}

} // namespace qel
