// Checks that the test programs run where the harness says: the right architecture, and under
// Wine in the build tree's private prefix rather than the user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Harness, PointerSizeMatchesTheBuild) {
#if defined(_WIN64) || defined(__x86_64__)
    EXPECT_EQ(sizeof(void*), 8u);
#else
    EXPECT_EQ(sizeof(void*), 4u);
#endif
}

#ifdef _WIN32
TEST(Harness, RunsInThePrivateWinePrefix) {
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "Windows tests are meant to run under cmake/wine-run";
    const std::string p(prefix);
    EXPECT_NE(p.find("/build/"), std::string::npos) << p;
    EXPECT_EQ(p.substr(p.size() - std::string("/wineprefix").size()), "/wineprefix") << p;
}
#endif
