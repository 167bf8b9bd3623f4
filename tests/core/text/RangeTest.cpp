#include "core/text/Range.h"

#include <gtest/gtest.h>

using namespace zkc;

TEST(Range, ContainmentIntersectionUnion) {
    EXPECT_TRUE(Range(5, 3).containsRange(Range(6, 2)));
    EXPECT_FALSE(Range(5, 3).containsRange(Range(6, 3)));
    EXPECT_FALSE(Range(5, 3).containsRange(Range(4, 1)));
    EXPECT_TRUE(Range(5, 3).containsRange(Range(8, 0)));

    Range out(9, 9);
    EXPECT_FALSE(Range(0, 5).intersection(Range(5, 5), out));
    EXPECT_EQ(out, Range(0, 0));
    EXPECT_TRUE(Range(0, 5).intersection(Range(3, 5), out));
    EXPECT_EQ(out, Range(3, 2));
    EXPECT_EQ(Range(0, 5).unionRange(Range(3, 5)), Range(0, 8));
    EXPECT_EQ(Range(-1, 0).max(), -1);
}

TEST(Range, Order) {
    EXPECT_TRUE(Range(-1, 0) < Range(0, 0));
    EXPECT_TRUE(Range(2, 1) < Range(2, 3));
    EXPECT_FALSE(Range(2, 3) < Range(2, 3));
    EXPECT_NE(Range(2, 3), Range(3, 2));
    EXPECT_EQ(Range(), Range(0, 0));
}
