#include "camera/picture_file.h"

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kIhdrLength = 13;
constexpr std::uint32_t kMaxPngDimension = 0x7FFFFFFF;

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           std::uint32_t(bytes[3]);
}

bool Matches(const std::uint8_t* bytes, const std::uint8_t* expected, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != expected[i]) return false;
    return true;
}

}  // namespace

PictureFileCheck CheckPictureHeader(const std::uint8_t* head, std::size_t headBytes, std::uint64_t fileBytes) {
    PictureFileCheck check;
    if (fileBytes > kMaxPictureFileBytes) {  // judged by its size alone: nothing of it was read
        check.verdict = PictureFileVerdict::TooLarge;
        return check;
    }
    if (fileBytes == 0 || head == nullptr) return check;  // Empty
    if (headBytes < sizeof kPngSignature || !Matches(head, kPngSignature, sizeof kPngSignature)) {
        check.verdict = PictureFileVerdict::NotPng;
        return check;
    }
    static constexpr std::uint8_t kIhdr[4] = {'I', 'H', 'D', 'R'};
    check.verdict = PictureFileVerdict::BadHeader;
    if (headBytes < kPictureHeaderBytes || BigEndian32(head + 8) != kIhdrLength || !Matches(head + 12, kIhdr, 4))
        return check;
    const std::uint32_t width = BigEndian32(head + 16);
    const std::uint32_t height = BigEndian32(head + 20);
    if (width == 0 || height == 0 || width > kMaxPngDimension || height > kMaxPngDimension) return check;
    check.width = width;
    check.height = height;
    check.verdict = width > kMaxPictureSide || height > kMaxPictureSide ? PictureFileVerdict::TooManyPixels
                                                                         : PictureFileVerdict::Usable;
    return check;
}

std::string DescribePictureFileCheck(const PictureFileCheck& check) {
    const std::string size = std::to_string(check.width) + "x" + std::to_string(check.height);
    const std::string limit = std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide);
    switch (check.verdict) {
        case PictureFileVerdict::Usable: return "usable (" + size + ")";
        case PictureFileVerdict::Empty: return "the file is empty";
        case PictureFileVerdict::TooLarge:
            return "the file is larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MiB";
        case PictureFileVerdict::NotPng: return "the file is not a PNG picture";
        case PictureFileVerdict::BadHeader: return "the PNG file is damaged (its header chunk is missing or wrong)";
        case PictureFileVerdict::TooManyPixels: return "the picture is " + size + "; at most " + limit + " is shown";
    }
    return "unknown";
}
