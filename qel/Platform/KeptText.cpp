/*
 * Copies a text of at least mappedFrom units into an anonymous mapping of its own and builds a new
 * QString from it on request; a shorter text, or one whose mapping fails, stays an ordinary
 * QString.
 */
#include "qel/Platform/KeptText.h"

#include <cstring>
#include <sys/mman.h>

namespace qel {

class KeptText::Mapping {
public:
    explicit Mapping(QStringView text)
        : size_(text.size())
        , bytes_(size_t(text.size()) * sizeof(char16_t))
        , units_(mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        if (units_ != MAP_FAILED)
            std::memcpy(units_, text.utf16(), bytes_);
    }
    ~Mapping()
    {
        if (units_ != MAP_FAILED)
            munmap(units_, bytes_);
    }
    // A copy would unmap the same pages twice, so copies of a KeptText share one Mapping through
    // the shared_ptr.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool isMade() const { return units_ != MAP_FAILED; }
    QString text() const { return QString(static_cast<const QChar*>(units_), size_); }

private:
    // These are initialized in declaration order, and the mmap call for units_ reads bytes_.
    qsizetype size_;
    size_t bytes_;
    void* units_;
};

KeptText::KeptText(const QString& text)
{
    if (text.size() >= mappedFrom) {
        auto mapping = std::make_shared<const Mapping>(text);
        if (mapping->isMade()) {
            mapping_ = std::move(mapping);
            return;
        }
    }
    shared_ = text;
}

QString KeptText::text() const
{
    return mapping_ ? mapping_->text() : shared_;
}

} // namespace qel
