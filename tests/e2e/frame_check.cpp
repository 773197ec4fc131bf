// Checks the raw frames a capture client wrote: their count, their size and their bytes.
//
//   frame_check CAPTURE.raw COUNT FORMAT WIDTH HEIGHT [PLACEHOLDER.bgr PW PH]
//
// FORMAT is the client's name of the pixel layout: nv12, yuv420p, yuyv422, bgr24 or bgr0. Without
// a placeholder every byte of every frame must be 127 (the camera's grey). With one (its pixels as
// raw 24-bit blue, green, red, PW x PH, decoded by a tool other than the camera's), every frame
// must equal that picture converted to NV12 and scaled into FORMAT at WIDTH x HEIGHT; the RGB
// bitmaps (bottom row first, as the camera delivers them and ffmpeg copies them) are compared
// with the plain per-pixel rendering of tests/support/rgb_reference.h, not the camera's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/bgr_to_nv12.h"
#include "kernels/frame_scaler.h"
#include "tests/support/rgb_reference.h"

namespace {

bool ModeOf(const std::string& name, ScaleMode* mode) {
    if (name == "nv12") {
        *mode = ScaleMode::Nv12;
    } else if (name == "yuv420p") {
        *mode = ScaleMode::I420;
    } else if (name == "yuyv422") {
        *mode = ScaleMode::Yuy2;
    } else if (name == "bgr24") {
        *mode = ScaleMode::Rgb24;
    } else if (name == "bgr0") {
        *mode = ScaleMode::Rgb32;
    } else {
        return false;
    }
    return true;
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    std::fclose(file);
    return true;
}

int Fail(const char* message) {
    std::fprintf(stderr, "frame_check: %s\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 9) {
        return Fail("usage: frame_check CAPTURE.raw COUNT FORMAT WIDTH HEIGHT [PLACEHOLDER.bgr PW PH]");
    }
    const long count = std::atol(argv[2]);
    ScaleMode mode;
    if (!ModeOf(argv[3], &mode)) {
        return Fail("unknown format");
    }
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    const size_t frameBytes = ScaleTargetBytes(mode, width, height);
    if (frameBytes == 0 || count <= 0) {
        return Fail("bad frame count or size");
    }

    std::vector<std::uint8_t> expected(frameBytes, 127);
    if (argc == 9) {
        std::vector<std::uint8_t> bgr;
        const int pw = std::atoi(argv[7]);
        const int ph = std::atoi(argv[8]);
        std::vector<std::uint8_t> nv12;
        if (!ReadWholeFile(argv[6], &bgr) || pw <= 0 || ph <= 0 || bgr.size() != size_t(pw) * ph * 3 ||
            !ConvertBgrToNv12(bgr.data(), std::ptrdiff_t(pw) * 3, pw, ph, nv12)) {
            return Fail("cannot read the placeholder pixels");
        }
        if (mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32) {
            expected = VcamTest::ReferenceRgbFrame(nv12.data(), pw, ph, width, height, mode == ScaleMode::Rgb24 ? 3 : 4);
        } else {
            const ScaleSpec spec = ScaleSpec::For(mode).WithSource({pw, ph}).WithTarget({width, height});
            ScaleFrame(spec, expected.data(), nv12.data());
        }
    }

    FILE* capture = std::fopen(argv[1], "rb");
    if (capture == nullptr) {
        return Fail("cannot open the capture");
    }
    std::vector<std::uint8_t> frame(frameBytes);
    long frames = 0, matching = 0;
    size_t got = 0;
    while ((got = std::fread(frame.data(), 1, frameBytes, capture)) == frameBytes) {
        ++frames;
        matching += std::memcmp(frame.data(), expected.data(), frameBytes) == 0 ? 1 : 0;
    }
    std::fclose(capture);
    std::printf("frame_check: %s %dx%d: %ld frames of %zu bytes, %ld as expected, %zu bytes left over\n", argv[3],
                width, height, frames, frameBytes, matching, got);
    return (frames == count && matching == count && got == 0) ? 0 : 1;
}
