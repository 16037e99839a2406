#pragma once

#include <QList>

// The latest items of a long series, at least `keep` of them and fewer than twice that: a
// long session sends many touch calls. The oldest `keep` go at once when the list is full,
// so that a call costs the same whatever came before, and reading the series is a shared
// copy of the list. Under the caller's lock.
template <typename Item> class BoundedHistory {
public:
    explicit BoundedHistory(qsizetype keep)
        : keep_(keep)
    {
    }

    void append(Item item)
    {
        if (items_.size() >= 2 * keep_)
            items_.remove(0, keep_);
        items_.append(std::move(item));
    }

    // Oldest first.
    const QList<Item>& items() const { return items_; }

private:
    qsizetype keep_;
    QList<Item> items_;
};
