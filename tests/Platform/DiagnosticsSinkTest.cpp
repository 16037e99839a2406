#include "qel/Platform/Diagnostics.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace qel;

namespace {

using Clock = std::chrono::steady_clock;

// Standard output into a pipe while it lives; a thread reads the pipe and notes when each line
// came.
class StandardOutputPipe {
public:
    StandardOutputPipe()
    {
        Diagnostics::flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        EXPECT_EQ(::pipe(ends_), 0);
        ::dup2(ends_[1], STDOUT_FILENO);
        reader_ = std::thread([this] { read(); });
    }
    ~StandardOutputPipe()
    {
        Diagnostics::flush();
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(ends_[1]);
        reader_.join();
        ::close(ends_[0]);
    }

    // The lines that start with `prefix`, in the order they came, and when.
    std::vector<std::pair<Clock::time_point, QString>> lines(const QString& prefix) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<Clock::time_point, QString>> found;
        for (const auto& entry : lines_) {
            if (entry.second.startsWith(prefix))
                found.push_back(entry);
        }
        return found;
    }

    // The texts of those lines once everything handed over so far has been written: flush()
    // puts it all in the pipe, and the reader may still be at it for a moment.
    QStringList written(const QString& prefix) const
    {
        Diagnostics::flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QStringList texts;
        for (const auto& [at, text] : lines(prefix))
            texts << text;
        return texts;
    }

private:
    void read()
    {
        QByteArray pending;
        char buffer[65536];
        for (ssize_t got; (got = ::read(ends_[0], buffer, sizeof buffer)) > 0;) {
            const Clock::time_point now = Clock::now();
            pending.append(buffer, got);
            std::lock_guard lock(mutex_);
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
                lines_.emplace_back(now, QString::fromUtf8(pending.left(end)));
        }
    }

    int saved_ = -1;
    int ends_[2] = { -1, -1 };
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, QString>> lines_;
};

// Every line of each writer came once, whole, in the order it was handed over.
void expectEveryLineInOrder(const QStringList& lines, const QStringList& writers, int count)
{
    std::map<QString, int> next;
    static const QRegularExpression shape(QStringLiteral("^(\\S+ \\S+) (\\d+)$"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(2).toInt(), next[match.captured(1)]++) << line.toStdString();
    }
    for (const QString& writer : writers)
        EXPECT_EQ(next[writer], count) << writer.toStdString();
}

TEST(DiagnosticsSink, LinesFromManyThreadsComeWholeInTheirOrderAndSoonAfterAQuietSpell)
{
    StandardOutputPipe output;
    constexpr int count = 5000;
    std::vector<std::thread> threads;
    QStringList writers;
    for (int t = 0; t < 4; ++t) {
        writers << QStringLiteral("sink-test t%1").arg(t);
        threads.emplace_back([t] {
            for (int i = 0; i < count; ++i) {
                if (i % 2)
                    Diagnostics::line(QStringLiteral("sink-test t%1 %2").arg(t).arg(i));
                else
                    Diagnostics::line(DiagnosticsLine("sink-test t") << qint64(t) << " " << qint64(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const QStringList lines = output.written(QStringLiteral("sink-test "));
    ASSERT_EQ(lines.size(), 4 * count);
    expectEveryLineInOrder(lines, writers, count);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Clock::time_point handedOver = Clock::now();
    Diagnostics::line(QStringLiteral("sink-latency once"));
    const auto deadline = handedOver + std::chrono::seconds(5);
    while (output.lines(QStringLiteral("sink-latency")).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto arrived = output.lines(QStringLiteral("sink-latency"));
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_LT(arrived[0].first - handedOver, std::chrono::milliseconds(50));
}

TEST(DiagnosticsSink, ALineOfPiecesReadsAsTheTextOfItsPieces)
{
    Diagnostics::Capture capture;
    StandardOutputPipe output;
    const QString longValue(1000, QLatin1Char('v'));
    Diagnostics::line(DiagnosticsLine("pieces: ")
        << qint64(-42) << " " << QStringLiteral("two\nlines") << " " << QStringLiteral("设备 ✅"));
    DiagnosticsLine quoting("pieces: ");
    quoting.quoted(longValue) << " = ";
    quoting.quoted(QStringLiteral("short"));
    Diagnostics::line(std::move(quoting));
    // JSON text of short and long parts, after pieces of odd sizes.
    const QList<JsonPart> json { QLatin1String("{\"k\":"), QStringLiteral("v\"1"), QLatin1String(",\"l\":"), longValue,
        QLatin1String("}") };
    Diagnostics::line((DiagnosticsLine("pieces: ") << "x" << QStringLiteral("é")).quotedJsonText(json));
    // More pieces than a line keeps in place.
    DiagnosticsLine many("pieces:");
    QString manyText = QStringLiteral("pieces:");
    for (int i = 0; i < 200; ++i) {
        many << " " << qint64(i) << QStringLiteral("a");
        manyText += QStringLiteral(" %1a").arg(i);
    }
    Diagnostics::line(std::move(many));
    const QStringList expected {
        QStringLiteral("pieces: -42 two\\nlines 设备 ✅"),
        QStringLiteral("pieces: ") + quotedInput(longValue) + QStringLiteral(" = short"),
        QStringLiteral("pieces: xé") + quotedJsonText(json),
        manyText,
    };
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_EQ(output.written(QStringLiteral("pieces: ")), expected);
}

struct FormattedValue {
    std::optional<int> number;
    char letter;
};

void appendFormattedValue(QByteArray& out, const FormattedValue& value)
{
    out += value.number ? QByteArray::number(*value.number) : QByteArray("nil");
    out += ' ';
    out += value.letter;
}

// A formatted piece is formatted from the value as it was handed over, between other pieces,
// in the capture and in what is written alike.
TEST(DiagnosticsSink, AFormattedPieceReadsAsItsFormattersText)
{
    Diagnostics::Capture capture;
    StandardOutputPipe output;
    FormattedValue value { -7, 'x' };
    DiagnosticsLine line("formatted: ");
    line << QStringLiteral("é");
    line.formatted<appendFormattedValue>(value);
    line << " then ";
    line.formatted<appendFormattedValue>(FormattedValue { std::nullopt, 'y' }) << qint64(3);
    value.number = 8;
    Diagnostics::line(std::move(line));
    const QStringList expected { QStringLiteral("formatted: é-7 x then nil y3") };
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_EQ(output.written(QStringLiteral("formatted: ")), expected);
}

// What is still queued when the process ends is written: at exit, and when it dies of a
// fatal signal.
TEST(DiagnosticsSink, WhatIsQueuedIsWrittenAtExitAndAtACrash)
{
    constexpr int count = 100000;
    for (const char* mode : { "exit", "crash" }) {
        SCOPED_TRACE(mode);
        QProcess child;
        // Under the address sanitizer, which handles SIGSEGV itself, the program's own handler
        // must meet the crash.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":handle_segv=0"));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(QEL_DIAGNOSTICS_CHILD), { QString::fromLatin1(mode), QString::number(count) });
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), qstrcmp(mode, "crash") == 0 ? QProcess::CrashExit : QProcess::NormalExit);
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().isEmpty()) << "the last line is cut: " << lines.last().toStdString();
        QStringList text;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            text << QString::fromUtf8(lines[i]);
        expectEveryLineInOrder(text, { QStringLiteral("child main"), QStringLiteral("child other") }, count);
    }
}

} // namespace
