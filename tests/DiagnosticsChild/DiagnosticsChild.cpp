// Hands lines to the diagnostics sink from two threads and ends at once: "exit COUNT" returns
// from main, "crash COUNT" dies of SIGSEGV. The test that starts it checks that every line
// reached standard output, whole and in order.
#include "qel/Platform/Diagnostics.h"

#include <QByteArray>

#include <csignal>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const QByteArray mode(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    std::thread other([count] {
        for (int i = 0; i < count; ++i)
            qel::Diagnostics::line(QStringLiteral("child other %1").arg(i));
    });
    for (int i = 0; i < count; ++i)
        qel::Diagnostics::line(qel::DiagnosticsLine("child main ") << qint64(i));
    other.join();
    if (mode == "crash")
        std::raise(SIGSEGV);
    return 0;
}
