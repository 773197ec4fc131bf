// Fuzzes the picture file's header check: it reads no byte past the head it is given, and a file it
// lets through to the decoder is a PNG whose header says a size within the limits.
#include "camera/picture_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint64_t fileBytes = input.ConsumeBool() ? input.ConsumeIntegral<std::uint64_t>() : 0;
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    ExactBuffer head(rest.size());
    if (!rest.empty()) std::memcpy(head.data(), rest.data(), rest.size());

    const std::uint64_t claimed = fileBytes != 0 ? fileBytes : rest.size();
    const PictureFileCheck check = CheckPictureHeader(head.data(), head.size(), claimed);
    if (check.verdict == PictureFileVerdict::Usable || check.verdict == PictureFileVerdict::TooManyPixels) {
        FUZZ_CHECK(head.size() >= kPictureHeaderBytes && head.data()[0] == 0x89 && head.data()[1] == 'P',
                   "a size was read from a head that is not a PNG header");
        FUZZ_CHECK(check.width != 0 && check.height != 0, "a picture without area got a size");
        FUZZ_CHECK(claimed <= kMaxPictureFileBytes, "a file above the bound was judged by its header");
    }
    if (check.verdict == PictureFileVerdict::Usable)
        FUZZ_CHECK(check.width <= kMaxPictureSide && check.height <= kMaxPictureSide,
                   "a picture larger than the limit reaches the decoder");
    FUZZ_CHECK(!DescribePictureFileCheck(check).empty(), "a verdict without a description");
    return 0;
}
