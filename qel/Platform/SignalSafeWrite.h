#pragma once

#include <cstddef>

namespace qel {

// Writes all the bytes to the file descriptor with write(2), as far as it takes them; safe in
// a signal handler. It gives up at the first write that fails.
void writeAllToDescriptor(int fd, const char* data, size_t size);

} // namespace qel
