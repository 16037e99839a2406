#pragma once

#include <QString>

#include <memory>

namespace qel {

// A text kept for long. A large one is copied into a private mapping of its own: on the
// allocator's heap it would keep everything freed above it from being given back until it
// is replaced, and then the thread that replaces it can give back tens of MB at once.
class KeptText {
public:
    // glibc's own first threshold for a block of its own (128 KiB), in UTF-16 units.
    static constexpr qsizetype mappedFrom = 64 * 1024;

    KeptText() = default;
    explicit KeptText(const QString& text);

    // A large text is copied out, so that what is returned outlives the mapping.
    QString text() const;
    bool isMapped() const { return mapping_ != nullptr; }

private:
    class Mapping;
    // A short text, or one whose mapping could not be made.
    QString shared_;
    std::shared_ptr<const Mapping> mapping_;
};

} // namespace qel
