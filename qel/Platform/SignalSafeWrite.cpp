/*
 * Repeats write(2) because one call may take only part of the bytes: when 4 of 10 are taken, the
 * next call offers the other 6.
 */
#include "qel/Platform/SignalSafeWrite.h"

#include <unistd.h>

namespace qel {

void writeAllToDescriptor(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

} // namespace qel
