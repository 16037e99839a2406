#include "qel/Platform/KeptText.h"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace qel;

namespace {

// A text of `size` UTF-16 units: an astral character, accents, a line break, and filler.
QString textOf(qsizetype size)
{
    QString text = QString::fromUtf8("😀é\n").left(size);
    text += QString(size - text.size(), QLatin1Char('k'));
    return text;
}

} // namespace

TEST(KeptTextTest, ReadsAsTheTextItWasMadeOfAndALargeOneHasAMappingOfItsOwn)
{
    const qsizetype sizes[] = { 0, 3, KeptText::mappedFrom - 1, KeptText::mappedFrom, 1024 * 1024 + 1 };
    for (qsizetype size : sizes) {
        SCOPED_TRACE(size);
        QString original = textOf(size);
        const QString expected = QString(original.constData(), original.size());
        QString read;
        {
            const KeptText kept(original);
            const KeptText copy = kept;
            EXPECT_EQ(kept.isMapped(), size >= KeptText::mappedFrom);
            original.clear();
            EXPECT_EQ(copy.text(), expected);
            read = kept.text();
        }
        // What was read outlives the kept text and its mapping.
        EXPECT_EQ(read, expected);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// glibc's own counts: the large text is neither shared with the original, whose block is
// given back, nor copied into another block of the heap.
TEST(KeptTextTest, ALargeTextHoldsNoBlockOfTheAllocator)
{
    const auto allocated = [] {
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };
    QString original = textOf(1024 * 1024);
    const qint64 withOriginal = allocated();
    const KeptText kept(original);
    original.clear();
    EXPECT_LT(allocated(), withOriginal - 2 * 1024 * 1024 + 64 * 1024);
    EXPECT_EQ(kept.text().size(), 1024 * 1024);
}
#endif
