/*
 * Ends a benchmark program with one line on standard error and exit status 1.
 */
#include "bench/support/Failure.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace qel::bench {

void fail(const QString& what)
{
    // Puts the results printed so far ahead of the error when both streams share a destination.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(what));
    std::exit(1);
}

} // namespace qel::bench
