// The picture file's header check: which files reach the decoder, and what a person is told about
// the others.
#include "camera/picture_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the first bytes of PNG files in memory, spoils them in one way at a time, and checks the
// verdict, the reported size and the sentence shown to a person. CheckPictureHeader gets the size
// of the file apart from the bytes of its head, so a file over the limit can be tested with a head
// of 33 bytes. PNG stores its numbers with the highest byte first, which is the order written
// here.
void PutBigEndian(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

// A PNG's first 33 bytes: signature, IHDR of `length` bytes named `type`, the size, 8-bit RGB, CRC.
Bytes PngHead(std::uint32_t width, std::uint32_t height, std::uint32_t length = 13, const char* type = "IHDR") {
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Only the stored number changes with `length`; the chunk data that follows is 13 bytes
    // regardless. A length of 14 therefore tests the field alone.
    PutBigEndian(bytes, length);
    // Copies exactly four characters without the terminator, so `type` must have at least four.
    bytes.insert(bytes.end(), type, type + 4);
    PutBigEndian(bytes, width);
    PutBigEndian(bytes, height);
    // The last four bytes are a fixed filler for the CRC. Heads of different sizes pass with the
    // same filler, so the header check does not verify it.
    bytes.insert(bytes.end(), {8, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x78});
    return bytes;
}

struct HeaderCase {
    const char* name;
    Bytes head;
    std::uint64_t fileBytes;  // 0: the head's own size
    PictureFileVerdict verdict;
    // The size the check must report: the picture's own for Usable and TooManyPixels, and 0x0 for
    // every other verdict.
    std::uint32_t width, height;
};

TEST(PictureFileHeader, OnlyPngsOfAtMostTheLargestSideReachTheDecoder) {
    const std::uint64_t big = kMaxPictureFileBytes;
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    Bytes signatureOnly = PngHead(8, 8);
    // With the signature intact the file counts as a PNG, so the verdict is BadHeader and not
    // NotPng.
    signatureOnly.resize(8);
    Bytes cutInTheSize = PngHead(8, 8);
    // One byte less than the header needs, so the height is incomplete and must not be used.
    cutInTheSize.resize(kPictureHeaderBytes - 1);
    // Limits are tried on both sides: a side of kMaxPictureSide passes and one more is
    // TooManyPixels, while a file of `big` bytes passes and one more is TooLarge. A width of
    // 0x80000000 is beyond what PNG permits, so it is a bad header rather than a picture with too
    // many pixels.
    const HeaderCase cases[] = {
        {"a small picture", PngHead(64, 36), 0, PictureFileVerdict::Usable, 64, 36},
        {"the largest sides", PngHead(kMaxPictureSide, kMaxPictureSide), 0, PictureFileVerdict::Usable,
         kMaxPictureSide, kMaxPictureSide},
        {"one pixel", PngHead(1, 1), 0, PictureFileVerdict::Usable, 1, 1},
        {"a file of the largest size", PngHead(640, 480), big, PictureFileVerdict::Usable, 640, 480},
        {"one side too wide", PngHead(kMaxPictureSide + 1, 2), 0, PictureFileVerdict::TooManyPixels,
         kMaxPictureSide + 1, 2},
        {"one side too tall", PngHead(2, kMaxPictureSide + 1), 0, PictureFileVerdict::TooManyPixels, 2,
         kMaxPictureSide + 1},
        {"a decompression bomb's size", PngHead(30000, 30000), 0, PictureFileVerdict::TooManyPixels, 30000, 30000},
        {"a file one byte too large", PngHead(64, 36), big + 1, PictureFileVerdict::TooLarge, 0, 0},
        {"no bytes", {}, 0, PictureFileVerdict::Empty, 0, 0},
        {"a JPEG", jpeg, 0, PictureFileVerdict::NotPng, 0, 0},
        {"the signature alone", signatureOnly, 0, PictureFileVerdict::BadHeader, 0, 0},
        {"cut short in the height", cutInTheSize, 0, PictureFileVerdict::BadHeader, 0, 0},
        {"a first chunk that is not IHDR", PngHead(8, 8, 13, "IDAT"), 0, PictureFileVerdict::BadHeader, 0, 0},
        {"an IHDR of the wrong length", PngHead(8, 8, 14), 0, PictureFileVerdict::BadHeader, 0, 0},
        {"no width", PngHead(0, 8), 0, PictureFileVerdict::BadHeader, 0, 0},
        {"no height", PngHead(8, 0), 0, PictureFileVerdict::BadHeader, 0, 0},
        {"a width past 2^31 - 1", PngHead(0x80000000u, 8), 0, PictureFileVerdict::BadHeader, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For the case with no bytes the head's own size is 0 as well, so the check still sees an
        // empty file.
        const std::uint64_t fileBytes = c.fileBytes ? c.fileBytes : c.head.size();
        const PictureFileCheck check = CheckPictureHeader(c.head.data(), c.head.size(), fileBytes);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.width, c.width);
        EXPECT_EQ(check.height, c.height);
    }
}

TEST(PictureFileHeader, ANullHeadIsAnEmptyFile) {
    // With a length of 0 the null pointer must not be read.
    EXPECT_EQ(CheckPictureHeader(nullptr, 0, 0).verdict, PictureFileVerdict::Empty);
}

TEST(PictureFileHeader, TheDescriptionNamesTheSizeAndTheLimit) {
    const Bytes head = PngHead(30000, 30000);
    EXPECT_EQ(DescribePictureFileCheck(CheckPictureHeader(head.data(), head.size(), head.size())),
              "the picture is 30000x30000; at most 4096x4096 is shown");
    const Bytes small = PngHead(64, 36);
    EXPECT_EQ(DescribePictureFileCheck(CheckPictureHeader(small.data(), small.size(), small.size())),
              "usable (64x36)");
    // The head is a usable 64x36, but the sentence speaks of the file's size, since that limit
    // decides here.
    EXPECT_EQ(DescribePictureFileCheck(CheckPictureHeader(small.data(), small.size(), kMaxPictureFileBytes + 1)),
              "the file is larger than 80 MiB");
}

}  // namespace
