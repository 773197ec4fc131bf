// What a picture file (the placeholder beside the DLL, a producer's still) must be before any
// decoder sees it: a PNG no larger than kMaxPictureFileBytes whose header says a size of at most
// kMaxPictureSide on each side. The platform's PNG decoder allocates the whole decoded picture at
// once: a file of a few hundred kilobytes can say 30000 x 30000 and take several gigabytes (or end
// the host) inside a capture application, so the size is read from the file's own header first and
// nothing else is decoded. Pure logic: no platform headers.
//
// The header checked: the 8-byte PNG signature, then the IHDR chunk, which a PNG must have first:
// its length (13, big-endian), its type "IHDR", width and height (big-endian, 1 to 2^31 - 1). The
// rest of the file (other chunks, the pixel data, the CRCs) is the decoder's to judge.
#ifndef VCAM_CAMERA_PICTURE_FILE_H
#define VCAM_CAMERA_PICTURE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes of a picture file at most: a 4096 x 4096 picture stored uncompressed with an alpha channel
// is 64 MiB plus its chunk headers, and a real PNG of that size is far smaller.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{80} << 20;

// Pixels on a side at most: the largest size a capture application takes from the camera.
constexpr std::uint32_t kMaxPictureSide = 4096;

// Bytes from the file's start that CheckPictureHeader needs: the signature and the IHDR chunk up to
// its height.
constexpr std::size_t kPictureHeaderBytes = 24;

enum class PictureFileVerdict {
    Usable,
    Empty,        // the file holds no bytes
    TooLarge,     // more than kMaxPictureFileBytes
    NotPng,       // no PNG signature
    BadHeader,    // a PNG signature, but no IHDR chunk of 13 bytes first, or a width or height of 0
                  // or above 2^31 - 1 (the file is cut short or damaged)
    TooManyPixels,  // a side above kMaxPictureSide
};

struct PictureFileCheck {
    PictureFileVerdict verdict = PictureFileVerdict::Empty;
    std::uint32_t width = 0;   // from the header; 0 when it could not be read
    std::uint32_t height = 0;
};

// Judges a file of fileBytes bytes from its first headBytes bytes at head (fewer than
// kPictureHeaderBytes only for a shorter file; none at all for one larger than
// kMaxPictureFileBytes, which is judged by its size alone).
PictureFileCheck CheckPictureHeader(const std::uint8_t* head, std::size_t headBytes, std::uint64_t fileBytes);

// Why a file is not usable, for a person: "the picture is 30000x30000; at most 4096x4096 is shown",
// "the file is not a PNG picture", ...; "usable (WxH)" for a usable one.
std::string DescribePictureFileCheck(const PictureFileCheck& check);

#endif
