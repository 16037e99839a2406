/*
 * Runs compareNumeric over pairs of version-like texts and checks the sign of the result in both
 * directions.
 */
#include "qel/Platform/NumericCompare.h"

#include <gtest/gtest.h>

using namespace qel;

TEST(NumericCompare, ComparesRunsOfDigitsAsNumbers)
{
    // Runs of digits compare by value, so 210 beats 202 and 0202 equals 202. When one text is the
    // start of the other, the longer is greater, even for "2.0.0-beta" against "2.0.0".
    struct Case {
        QString left, right;
        int expected;
    } cases[] = {
        { "1.210.0", "1.202.0", 1 },
        { "1.1000.0", "1.202.0", 1 },
        { "1.202.0", "1.202.0", 0 },
        { "1.202", "1.202.0", -1 },
        { "1.99.9", "1.202.0", -1 },
        { "1.0202.0", "1.202.0", 0 },
        { "2.0.0-beta", "2.0.0", 1 },
        { "a", "1", 1 },
        { "1.10.0", "1.9.9", 1 },
        { "1.2", "1.2.0", -1 },
        { "2.0", "2.0", 0 },
        { "1.1.0", "0", 1 },
        { "", "0", -1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareNumeric(c.left, c.right), c.expected)
            << c.left.toStdString() << " vs " << c.right.toStdString();
        EXPECT_EQ(compareNumeric(c.right, c.left), -c.expected)
            << c.right.toStdString() << " vs " << c.left.toStdString();
    }
}
