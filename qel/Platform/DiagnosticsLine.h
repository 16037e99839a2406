#pragma once

#include "qel/Platform/QuotedInput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace qel {

// What a diagnostics line is made of, for the hottest paths (a key press, a page's "set"): the
// caller hands over texts of the program, numbers and strings, and the sink's writer thread
// puts the line together. Outside input goes in through quoted() and quotedJsonText().
//
// The pieces are kept as one compact record of bytes (a program's text by its address, a
// number, a short string's UTF-16 copied), so that handing a usual line over is one copy of a
// few dozen bytes and the sink holds nothing of it to free. A quoted text too long to copy
// cheaply is kept aside as a shared string; a line never keeps a page's message data itself.
class DiagnosticsLine {
public:
    DiagnosticsLine() = default;
    template <qsizetype N> explicit DiagnosticsLine(const char (&literal)[N]) { *this << literal; }

    // A text of the program, UTF-8, kept by its address: a string literal only.
    template <qsizetype N> DiagnosticsLine& operator<<(const char (&literal)[N]) &
    {
        appendLiteral(literal, N - 1);
        return *this;
    }
    DiagnosticsLine& operator<<(const QString& text) &;
    DiagnosticsLine& operator<<(qint64 number) &;
    DiagnosticsLine& quoted(const QString& text) &;
    DiagnosticsLine& quotedJsonText(const QList<JsonPart>& parts) &;
    // A piece that the writer formats, for the hottest lines: Format(out, value) appends the
    // UTF-8 of a value of the caller's, which is copied into the record (a few numbers and
    // flags that would otherwise be a dozen pieces).
    template <auto Format, typename Value> DiagnosticsLine& formatted(const Value& value) &
    {
        static_assert(std::is_trivially_copyable_v<Value> && sizeof(Value) <= 255);
        appendFormatted(&formatCopy<Value, Format>, &value, sizeof value);
        return *this;
    }
    // A number's digits, appended: for the formatters of formatted pieces.
    static void appendNumber(QByteArray& out, qint64 number);
    // The same for parts written out in the call: no list is made of them.
    DiagnosticsLine& quotedJsonText(std::initializer_list<JsonPart> parts) &;

    // The same on a line being made in the call that hands it over: it stays movable.
    template <typename Piece> DiagnosticsLine&& operator<<(const Piece& piece) &&
    {
        *this << piece;
        return std::move(*this);
    }
    DiagnosticsLine&& quoted(const QString& text) && { return std::move(quoted(text)); }
    DiagnosticsLine&& quotedJsonText(const QList<JsonPart>& parts) && { return std::move(quotedJsonText(parts)); }
    DiagnosticsLine&& quotedJsonText(std::initializer_list<JsonPart> parts) &&
    {
        return std::move(quotedJsonText(parts));
    }

    // The record the pieces make; its size is a multiple of eight, and so is where it is kept.
    // Long quoted texts are kept aside, in the order the record names them.
    QByteArrayView record() const
    {
        return QByteArrayView(
            reinterpret_cast<const char*>(words_.constData()), words_.size() * qsizetype(sizeof(quint64)));
    }
    const QList<QString>& longTexts() const { return longTexts_; }
    // The UTF-8 of the line a record and its long texts make, appended.
    static void appendUtf8(QByteArray& out, QByteArrayView record, const QString* longTexts);
    void appendUtf8(QByteArray& out) const { appendUtf8(out, record(), longTexts_.constData()); }
    QString text() const;

private:
    using Formatter = void (*)(QByteArray& out, const char* value);
    template <typename Value, auto Format> static void formatCopy(QByteArray& out, const char* bytes)
    {
        Value value;
        std::memcpy(&value, bytes, sizeof value);
        Format(out, value);
    }

    void appendFormatted(Formatter format, const void* value, qsizetype size);
    void appendLiteral(const char* bytes, qsizetype size);
    template <typename Value> void appendPiece(char kind, const Value& value);
    void appendUnits(char kind, QStringView text);
    void appendLongText(const QString& text);
    void appendJsonParts(const JsonPart* parts, qsizetype count);
    void appendBytes(const void* bytes, qsizetype size);

    // Eight-byte words, so that the copied UTF-16 is read in place where the record is kept.
    QVarLengthArray<quint64, 48> words_;
    qsizetype size_ = 0;
    QList<QString> longTexts_;
};

} // namespace qel
