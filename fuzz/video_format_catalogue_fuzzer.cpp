// Fuzzes the pure part of the video format catalogue over any code, size and frame interval:
// image size and bit rate must follow their definitions (computed here in 128 bits) without any
// overflow (RGB24 with its rows padded to 4 bytes), and a FourCC lookup must name the code whose
// FourCC it is (or one of the two aliases).
// The media type side (VideoFormatOf, SetFormat) is Windows-only and is exercised under Wine.
#include "dshow/video_format_catalogue.h"
#include "fuzz/fuzz_support.h"

using DShow::VideoFormat;

namespace {

constexpr std::int32_t kKnownCodes[] = {100, 101, 102, 200, 201, 202, 203, 300, 301, 302, 303, 400, 401};

VideoFormat PickCode(FuzzedDataProvider& input) {
    if (input.ConsumeIntegral<std::uint8_t>() < 230) {
        return static_cast<VideoFormat>(kKnownCodes[input.ConsumeIntegralInRange<std::size_t>(0, 12)]);
    }
    return static_cast<VideoFormat>(input.ConsumeIntegral<std::int32_t>());
}

std::int32_t PickAnySide(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? PickSide(input) : input.ConsumeIntegral<std::int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const VideoFormat code = PickCode(input);
    const std::int32_t width = PickAnySide(input), height = PickAnySide(input);
    const std::int64_t interval = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int64_t>(-2, 10000000)
                                                      : input.ConsumeIntegral<std::int64_t>();

    const __int128 exact = code == VideoFormat::RGB24
                               ? (static_cast<__int128>(width) * 24 + 31) / 32 * 4 * height
                               : static_cast<__int128>(DShow::BitsPerPixelOf(code)) * width * height / 8;
    const std::int32_t imageSize = DShow::ImageSizeOf(code, width, height);
    FUZZ_CHECK_EQ(imageSize, exact < INT32_MIN || exact > INT32_MAX ? 0 : static_cast<std::int32_t>(exact),
                  "ImageSizeOf");

    const std::uint32_t bitRate = DShow::BitRateOf(imageSize, interval);
    const std::uint64_t expectedRate =
        interval == 0 ? 0
                      : std::uint64_t{static_cast<std::uint32_t>(imageSize)} * 10000000u /
                            static_cast<std::uint64_t>(interval) * 8;
    FUZZ_CHECK_EQ(bitRate, static_cast<std::uint32_t>(expectedRate), "BitRateOf");

    const std::uint32_t fourCC = DShow::FourCCOf(code);
    const bool bitmap = code == VideoFormat::RGB24 || code == VideoFormat::RGB32;
    FUZZ_CHECK_EQ(DShow::BitmapCompressionOf(code), bitmap ? 0u : fourCC, "BitmapCompressionOf");
    VideoFormat found{};
    if (fourCC != 0) {
        FUZZ_CHECK(DShow::VideoFormatOfFourCC(fourCC, found) && found == code, "a code's own FourCC names it");
    } else if (code != VideoFormat::RGB24) {  // the one layout without a FourCC
        FUZZ_CHECK(DShow::BitsPerPixelOf(code) == 0 && DShow::PlaneCountOf(code) == 0, "unknown code has no bits or planes");
    }
    const std::uint32_t anyFourCC = input.ConsumeIntegral<std::uint32_t>();
    if (DShow::VideoFormatOfFourCC(anyFourCC, found)) {
        FUZZ_CHECK(DShow::FourCCOf(found) == anyFourCC || anyFourCC == DShow::FourCC('R', 'G', 'B', '2') ||
                       anyFourCC == DShow::FourCC('I', 'Y', 'U', 'V'),
                   "a FourCC names a code with that FourCC, or is an alias");
    }
    return 0;
}
