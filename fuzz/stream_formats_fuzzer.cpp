// Fuzzes the media source's format arithmetic over any frame interval and settings: the ratio a
// media type states must give the interval back (truncated or rounded up, computed here in 128
// bits) or be {0, 0} for an interval that is not positive, and every entry of the format list must
// be found again by its layout, size and stated rate.
#include "fuzz/fuzz_support.h"
#include "mf/stream_formats.h"

namespace {

std::int64_t PickInterval(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: return input.ConsumeIntegralInRange<std::int64_t>(kMinFrameInterval, kMaxFrameInterval);
        case 1: return input.ConsumeIntegralInRange<std::int64_t>(-2, 1000);
        default: return input.ConsumeIntegral<std::int64_t>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int64_t interval = PickInterval(input);
    const FrameRate rate = FrameRateOf(interval);
    if (interval <= 0) {
        FUZZ_CHECK(rate.numerator == 0 && rate.denominator == 0, "FrameRateOf of a non-positive interval");
    } else if (rate.numerator != 0) {
        FUZZ_CHECK(rate.denominator != 0, "FrameRateOf gave a zero denominator");
        const __int128 units = static_cast<__int128>(10000000) * rate.denominator;
        const __int128 truncated = units / rate.numerator;
        const bool exact = truncated == interval || (truncated + 1 == interval && units % rate.numerator != 0);
        FUZZ_CHECK(exact, "FrameRateOf does not name the interval");
    } else {
        // Only an interval whose exact ratio cannot be written in 32 bits has none.
        FUZZ_CHECK(interval > kMaxFrameInterval, "FrameRateOf gave no ratio for a usable interval");
    }

    const CameraSettings defaults{};
    const CameraSettings resolved{PickSide(input) & ~1, PickSide(input) & ~1, PickInterval(input)};
    if (!IsUsableCameraSettings(resolved)) return 0;
    const auto list = StreamFormatList(defaults, resolved);
    for (const FrameFormat& entry : list) {
        FrameFormat found;
        FUZZ_CHECK(FindStreamFormat(list, entry.layout, entry.width, entry.height, FrameRateOf(entry.frameInterval), found),
                   "an entry of the list is not found by its own rate");
        FUZZ_CHECK(found == entry, "two entries of the list state the same media type");
        const std::size_t bytes = FrameBytes(entry);
        const std::size_t pixels = std::size_t(entry.width) * std::size_t(entry.height);
        FUZZ_CHECK_EQ(bytes, entry.layout == FrameLayout::Yuy2 ? pixels * 2 : pixels * 3 / 2, "FrameBytes");
    }
    return 0;
}
