// The menu of formats both cameras offer: the entries of earlier releases first and in their
// order, then the common sizes at 30 frames per second, then 60 where the camera runs at 60, each
// size in every layout and never twice, and nothing an application could not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/format_menu.h"

namespace {

const std::vector<FrameLayout> kDirectShowLayouts = {FrameLayout::Nv12, FrameLayout::I420, FrameLayout::Yuy2,
                                                      FrameLayout::Rgb24, FrameLayout::Rgb32};
const std::vector<FrameLayout> kMediaFoundationLayouts = {FrameLayout::Nv12, FrameLayout::Yuy2};

constexpr CameraSettings kDefaults{1920, 1080, 333333};

struct Row {
    std::int32_t width, height;
    std::int64_t frameInterval;
};

std::string Describe(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& row : rows)
        text += std::to_string(row.width) + "x" + std::to_string(row.height) + "@" +
                std::to_string(row.frameInterval) + " ";
    return text;
}

// The menu's sizes and rates in order, checking on the way that each one lists every layout in the
// front end's order.
std::vector<Row> RowsOf(const std::vector<FrameFormat>& menu, const std::vector<FrameLayout>& layouts) {
    std::vector<Row> rows;
    EXPECT_EQ(menu.size() % layouts.size(), 0u);
    for (std::size_t i = 0; i + layouts.size() <= menu.size(); i += layouts.size()) {
        const FrameFormat& first = menu[i];
        for (std::size_t k = 0; k < layouts.size(); ++k) {
            const FrameFormat& entry = menu[i + k];
            EXPECT_EQ(entry.layout, layouts[k]) << "entry " << i + k;
            EXPECT_EQ(entry.width, first.width) << "entry " << i + k;
            EXPECT_EQ(entry.height, first.height) << "entry " << i + k;
            EXPECT_EQ(entry.frameInterval, first.frameInterval) << "entry " << i + k;
        }
        rows.push_back({first.width, first.height, first.frameInterval});
    }
    return rows;
}

TEST(FormatMenu, KeepsTheFormerEntriesFirstThenTheCommonSizesOnce) {
    struct Case {
        const char* name;
        CameraSettings resolved;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"the defaults alone", kDefaults, {{1920, 1080, 333333}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"a common size at 30 fps is not listed twice",
         {1280, 720, 333333},
         {{1920, 1080, 333333}, {1280, 720, 333333}, {640, 480, 333333}}},
        {"another rate of a common size keeps the 30 fps entry",
         {1280, 720, 400000},
         {{1920, 1080, 333333}, {1280, 720, 400000}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"an uncommon size",
         {800, 600, 666666},
         {{1920, 1080, 333333}, {800, 600, 666666}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"60 fps adds the common sizes at 60",
         {1280, 720, 166667},
         {{1920, 1080, 333333},
          {1280, 720, 166667},
          {640, 480, 333333},
          {1280, 720, 333333},
          {640, 480, 166667},
          {1920, 1080, 166667}}},
        {"59.94 fps counts as 60, at its own interval",
         {3840, 2160, 166833},
         {{1920, 1080, 333333},
          {3840, 2160, 166833},
          {640, 480, 333333},
          {1280, 720, 333333},
          {640, 480, 166833},
          {1280, 720, 166833},
          {1920, 1080, 166833}}},
        {"50 fps adds no rows of its own",
         {1280, 720, 200000},
         {{1920, 1080, 333333}, {1280, 720, 200000}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"the largest side offered", {4096, 4096, 333333},
         {{1920, 1080, 333333}, {4096, 4096, 333333}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"above 4096 on a side is not offered", {4098, 2160, 166667},
         {{1920, 1080, 333333}, {640, 480, 333333}, {1280, 720, 333333}, {640, 480, 166667},
          {1280, 720, 166667}, {1920, 1080, 166667}}},
        {"a feed's largest frames are not offered", {16384, 16384, 333333},
         {{1920, 1080, 333333}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"an odd size is not offered", {1281, 720, 333333},
         {{1920, 1080, 333333}, {640, 480, 333333}, {1280, 720, 333333}}},
        {"an interval outside the camera's range is not offered", {1280, 720, 1},
         {{1920, 1080, 333333}, {640, 480, 333333}, {1280, 720, 333333}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto* layouts : {&kDirectShowLayouts, &kMediaFoundationLayouts}) {
            const std::vector<Row> rows = RowsOf(FormatMenu(*layouts, kDefaults, c.resolved), *layouts);
            EXPECT_EQ(Describe(rows), Describe(c.rows)) << layouts->size() << " layouts";
        }
    }
}

TEST(FormatMenu, TheFirstEntryIsTheDefaultsInTheFirstLayout) {
    const std::vector<FrameFormat> menu = FormatMenu(kDirectShowLayouts, kDefaults, CameraSettings{640, 480, 166667});
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front(), (FrameFormat{FrameLayout::Nv12, 1920, 1080, 333333}));
    EXPECT_EQ(menu.size(), 6 * kDirectShowLayouts.size());
}

TEST(FormatMenu, DefaultsTheCameraCannotOfferAreLeftOutToo) {
    const std::vector<Row> rows =
        RowsOf(FormatMenu(kMediaFoundationLayouts, CameraSettings{8192, 8192, 333333}, CameraSettings{8192, 8192, 333333}),
               kMediaFoundationLayouts);
    EXPECT_EQ(Describe(rows), Describe({{640, 480, 333333}, {1280, 720, 333333}, {1920, 1080, 333333}}));
}

TEST(FormatMenu, NoLayoutsNoMenu) { EXPECT_TRUE(FormatMenu({}, kDefaults, CameraSettings{1280, 720, 166667}).empty()); }

TEST(FormatMenu, SixtyFramesIsWhatRoundsTo60) {
    const struct {
        std::int64_t interval;
        bool sixty;
    } cases[] = {{166666, true},  {166667, true},  {166833, true},  {166834, true},  {168067, true},
                 {168068, false}, {165290, true},  {165289, false}, {333333, false}, {200000, false},
                 {0, false},      {-166667, false}};
    for (const auto& c : cases) EXPECT_EQ(IsSixtyFramesInterval(c.interval), c.sixty) << c.interval;
}

}  // namespace
