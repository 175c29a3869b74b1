/*
 * Checks how wrap nests one Error inside another and how Result holds either a value or an Error.
 * Each wrap adds a text on the outside, and chain() joins them from the outermost inwards.
 */
#include "records/error.h"

#include <gtest/gtest.h>

namespace vy {

TEST(Error, DisplayShowsOnlyTheOutermostTextAndChainShowsAll) {
    Error inner("No such file or directory (os error 2)");
    Error middle = inner.wrap("запись /tmp/a");
    Error outer = std::move(middle).wrap("не удалось запустить с повышением прав: /g/Vy");
    EXPECT_EQ(outer.display(), "не удалось запустить с повышением прав: /g/Vy");
    EXPECT_EQ(outer.chain(),
              "не удалось запустить с повышением прав: /g/Vy: запись /tmp/a: No such file or directory (os error 2)");
    // Must stop the test on null, since the next line dereferences it.
    ASSERT_NE(outer.source(), nullptr);
    EXPECT_EQ(outer.source()->display(), "запись /tmp/a");
}

TEST(Result, CarriesValueOrError) {
    Result<int> good = 5;
    Result<int> bad = Error("x");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "x");
    Result<void> v = ok();
    EXPECT_TRUE(v.ok());
    Result<void> e = Error("y");
    EXPECT_EQ(e.error().display(), "y");
}

}  // namespace vy
