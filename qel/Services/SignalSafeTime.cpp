/*
 * Turns a millisecond count into fixed-width UTC text in the caller's buffer. format() splits the
 * count into days and time of day, derives the calendar date, and passes each number to digits(),
 * which moves the write position on.
 */
#include "qel/Services/SignalSafeTime.h"

#include <ctime>

namespace qel {

namespace {

// Fills from the last place back with leading zeros, then leaves `out` just past the field: 7 in
// width 3 gives "007".
void digits(char*& out, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

void SignalSafeTime::format(qint64 msecsSinceEpoch, char* out)
{
    qint64 days = msecsSinceEpoch / 86400000;
    qint64 msOfDay = msecsSinceEpoch % 86400000;
    // Division truncates toward zero, so a time before 1970 borrows a day: -1 ms becomes day -1
    // with 86399999 ms, or 1969-12-31T23:59:59.999Z.
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    // Days since 1970-01-01 to the civil date, in 400-year eras of the Gregorian calendar
    // that start on 1 March, so that the leap day ends a year.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    // Day 0 has era 4 and dayOfEra 135080, so yearOfEra is 369 and dayOfYear 306: 1 January 1970.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const qint64 month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    digits(out, year, 4);
    *out++ = '-';
    digits(out, month, 2);
    *out++ = '-';
    digits(out, day, 2);
    *out++ = 'T';
    digits(out, msOfDay / 3600000, 2);
    *out++ = ':';
    digits(out, msOfDay / 60000 % 60, 2);
    *out++ = ':';
    digits(out, msOfDay / 1000 % 60, 2);
    *out++ = '.';
    digits(out, msOfDay % 1000, 3);
    *out = 'Z';
}

qint64 SignalSafeTime::now()
{
    timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

} // namespace qel
