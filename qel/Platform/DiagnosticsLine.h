#pragma once

#include "qel/Platform/QuotedInput.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <variant>

namespace qel {

// The pieces of a DiagnosticsLine. Each of their kinds may be moved as bytes, so that a line
// moves into the sink's queue by a copy of its bytes.
struct DiagnosticsLiteral {
    const char* bytes;
    qsizetype size;
};
struct DiagnosticsQuoted {
    QString text;
};
struct DiagnosticsQuotedJson {
    QList<JsonPart> parts;
};
using DiagnosticsPiece = std::variant<DiagnosticsLiteral, qint64, QString, DiagnosticsQuoted, DiagnosticsQuotedJson>;

} // namespace qel

Q_DECLARE_TYPEINFO(qel::DiagnosticsPiece, Q_RELOCATABLE_TYPE);

namespace qel {

// What a diagnostics line is made of, for the hottest paths (a key press, a page's "set"): the
// caller hands over texts of the program, numbers and strings, and the sink's writer thread
// puts the line together. Outside input goes in through quoted() and quotedJsonText(). A piece
// never keeps a JSON value: a line that quotes one is made by its caller (quotedJson()), so
// that the sink does not hold on to the page's message data.
class DiagnosticsLine {
public:
    DiagnosticsLine() = default;
    template <qsizetype N> explicit DiagnosticsLine(const char (&literal)[N]) { *this << literal; }

    // A text of the program, UTF-8, kept by its address: a string literal only.
    template <qsizetype N> DiagnosticsLine& operator<<(const char (&literal)[N]) &
    {
        pieces_.append(DiagnosticsLiteral { literal, N - 1 });
        return *this;
    }
    DiagnosticsLine& operator<<(const QString& text) &;
    DiagnosticsLine& operator<<(qint64 number) &;
    DiagnosticsLine& quoted(const QString& text) &;
    DiagnosticsLine& quotedJsonText(QList<JsonPart> parts) &;

    // The same on a line being made in the call that hands it over: it stays movable.
    template <typename Piece> DiagnosticsLine&& operator<<(const Piece& piece) &&
    {
        *this << piece;
        return std::move(*this);
    }
    DiagnosticsLine&& quoted(const QString& text) && { return std::move(quoted(text)); }
    DiagnosticsLine&& quotedJsonText(QList<JsonPart> parts) && { return std::move(quotedJsonText(std::move(parts))); }

    // The line's UTF-8, appended.
    void appendUtf8(QByteArray& out) const;
    QString text() const;

private:
    QVarLengthArray<DiagnosticsPiece, 16> pieces_;
};

} // namespace qel
