// The placeholder accessors in a program with no picture beside it: every load fails, the frame is
// null and the size is left alone.
#include "camera/placeholder.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaceholderImage, WithoutAFileBesideTheModuleNothingLoads) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(LoadPlaceholderImage());
        EXPECT_EQ(PlaceholderFrame(), nullptr);
        std::uint32_t width = 7, height = 9;
        EXPECT_FALSE(PlaceholderSize(width, height));
        EXPECT_EQ(width, 7u);
        EXPECT_EQ(height, 9u);
    }
}

}  // namespace
