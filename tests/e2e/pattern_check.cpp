// Reads the raw frames a capture client wrote while vcam-producer published its test pattern and
// tells, frame by frame, what the camera delivered:
//   T  a pattern frame: its number decodes, and every byte equals that producer frame scaled by
//      the camera's scaler into the captured format and size
//   P  the placeholder: the placeholder picture (or the camera's grey) at the captured size
//   X  anything else (a torn, shifted or corrupted frame)
//
//   pattern_check CAPTURE.raw FORMAT WIDTH HEIGHT SOURCE_W SOURCE_H [options]
//     --placeholder BGR PW PH   the placeholder's pixels (raw blue, green, red, PW x PH, decoded
//                               by another tool); without it the placeholder is grey 127
//     --switch-to W H           the capture changes to W x H at some frame (a producer-host
//                               camera following its producer): frames that match there are
//                               taken at the new size from then on
//
// FORMAT is the client's name of the layout: nv12, yuv420p, yuyv422, bgr24 or bgr0. The RGB
// bitmaps (bottom row first) are compared with the plain per-pixel rendering of
// tests/support/rgb_reference.h, and their numbers read from the green channel. Prints one line:
//   frames=N T=a P=b X=c switched_at=K timeline=P3T40P9T20 runs_ordered=yes repeats=R first=F last=L
// and exits 0 when it could read the capture (the caller judges the line), 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/bgr_to_nv12.h"
#include "kernels/frame_scaler.h"
#include "tests/support/rgb_reference.h"
#include "tools/producer/test_pattern.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool ModeOf(const std::string& name, ScaleMode& mode) {
    if (name == "nv12") mode = ScaleMode::Nv12;
    else if (name == "yuv420p") mode = ScaleMode::I420;
    else if (name == "yuyv422") mode = ScaleMode::Yuy2;
    else if (name == "bgr24") mode = ScaleMode::Rgb24;
    else if (name == "bgr0") mode = ScaleMode::Rgb32;
    else return false;
    return true;
}

bool ReadWholeFile(const char* path, Bytes& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

int Fail(const char* message) {
    std::fprintf(stderr, "pattern_check: %s\n", message);
    return 1;
}

// One captured size: what a pattern frame and the placeholder look like in it.
class Expectation {
public:
    Expectation(ScaleMode mode, int width, int height, int sourceWidth, int sourceHeight, const Bytes& placeholderNv12,
                int pw, int ph)
        : mode_(mode), width_(width), height_(height), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight) {
        spec_ = ScaleSpec::For(mode).WithSource({sourceWidth, sourceHeight}).WithTarget({width, height});
        bytes_ = ScaleTargetBytes(spec_);
        placeholder_.assign(bytes_, 127);
        if (!placeholderNv12.empty()) {
            Render(placeholderNv12.data(), pw, ph, placeholder_);
        }
        source_.resize(TestPatternFrameBytes(sourceWidth, sourceHeight));
        expected_.resize(bytes_);
    }

    std::size_t bytes() const { return bytes_; }

    bool IsPlaceholder(const std::uint8_t* frame) const { return std::memcmp(frame, placeholder_.data(), bytes_) == 0; }

    // True with the frame's number when it is an intact, correctly scaled pattern frame.
    bool IsPattern(const std::uint8_t* frame, std::uint32_t& number) {
        if (!Decode(frame, number)) return false;
        if (!rendered_ || number != renderedNumber_) {
            RenderTestPattern(number, sourceWidth_, sourceHeight_, source_.data());
            Render(source_.data(), sourceWidth_, sourceHeight_, expected_);
            rendered_ = true;
            renderedNumber_ = number;
        }
        return std::memcmp(frame, expected_.data(), bytes_) == 0;
    }

private:
    int BytesPerRgbPixel() const {
        return mode_ == ScaleMode::Rgb24 ? 3 : (mode_ == ScaleMode::Rgb32 ? 4 : 0);
    }

    // The frame number from the luma samples, or from the green channel of a bitmap (the code
    // cells are black and white on neutral chroma), read from its top row down.
    bool Decode(const std::uint8_t* frame, std::uint32_t& number) const {
        if (const int pixel = BytesPerRgbPixel()) {
            const std::ptrdiff_t row = std::ptrdiff_t(bytes_ / std::size_t(height_));
            return DecodeTestPatternNumber(frame + (height_ - 1) * row + 1, width_, height_, pixel, -row, number);
        }
        const bool yuy2 = mode_ == ScaleMode::Yuy2;
        return DecodeTestPatternNumber(frame, width_, height_, yuy2 ? 2 : 1, yuy2 ? 2 * width_ : width_, number);
    }

    // An NV12 picture as the camera delivers it at the captured size and layout.
    void Render(const std::uint8_t* nv12, int width, int height, Bytes& out) const {
        if (const int pixel = BytesPerRgbPixel()) {
            out = VcamTest::ReferenceRgbFrame(nv12, width, height, width_, height_, pixel);
            return;
        }
        const ScaleSpec spec = ScaleSpec::For(mode_).WithSource({width, height}).WithTarget({width_, height_});
        ScaleFrame(spec, out.data(), nv12);
    }

    ScaleMode mode_;
    int width_, height_, sourceWidth_, sourceHeight_;
    ScaleSpec spec_{};
    std::size_t bytes_ = 0;
    Bytes placeholder_, source_, expected_;
    bool rendered_ = false;
    std::uint32_t renderedNumber_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) return Fail("usage: pattern_check CAPTURE.raw FORMAT WIDTH HEIGHT SOURCE_W SOURCE_H [options]");
    ScaleMode mode;
    if (!ModeOf(argv[2], mode)) return Fail("unknown format");
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const int sourceWidth = std::atoi(argv[5]), sourceHeight = std::atoi(argv[6]);
    Bytes placeholder;
    int pw = 0, ph = 0, switchWidth = 0, switchHeight = 0;
    for (int i = 7; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--placeholder" && i + 3 < argc) {
            Bytes bgr;
            pw = std::atoi(argv[i + 2]);
            ph = std::atoi(argv[i + 3]);
            if (!ReadWholeFile(argv[i + 1], bgr) || pw <= 0 || ph <= 0 ||
                bgr.size() != static_cast<std::size_t>(pw) * ph * 3 ||
                !ConvertBgrToNv12(bgr.data(), std::ptrdiff_t{pw} * 3, pw, ph, placeholder))
                return Fail("cannot read the placeholder pixels");
            i += 3;
        } else if (option == "--switch-to" && i + 2 < argc) {
            switchWidth = std::atoi(argv[i + 1]);
            switchHeight = std::atoi(argv[i + 2]);
            i += 2;
        } else {
            return Fail("unknown option");
        }
    }
    if (ScaleTargetBytes(mode, width, height) == 0 || TestPatternFrameBytes(sourceWidth, sourceHeight) == 0)
        return Fail("bad size");

    Bytes capture;
    if (!ReadWholeFile(argv[1], capture)) return Fail("cannot read the capture");

    Expectation first(mode, width, height, sourceWidth, sourceHeight, placeholder, pw, ph);
    std::vector<Expectation> switched;
    if (switchWidth > 0) switched.emplace_back(mode, switchWidth, switchHeight, sourceWidth, sourceHeight, placeholder, pw, ph);

    std::string timeline;
    char lastKind = 0;
    int runLength = 0;
    auto note = [&](char kind) {
        if (kind != lastKind && runLength > 0) {
            timeline += lastKind + std::to_string(runLength);
            runLength = 0;
        }
        lastKind = kind;
        ++runLength;
    };

    long frames = 0, patterns = 0, placeholders = 0, others = 0, repeats = 0, switchedAt = -1;
    bool ordered = true, inRun = false;
    std::uint32_t previous = 0, firstNumber = 0, lastNumber = 0;
    std::size_t at = 0;
    Expectation* current = &first;
    while (at < capture.size()) {
        std::uint32_t number = 0;
        char kind = 'X';
        if (!switched.empty() && current == &first && capture.size() - at >= switched[0].bytes() &&
            switched[0].IsPattern(capture.data() + at, number)) {
            current = &switched[0];
            switchedAt = frames;
            kind = 'T';
        } else if (capture.size() - at < current->bytes()) {
            return Fail(("the capture ends inside a frame: " + std::to_string(capture.size() - at) + " bytes left").c_str());
        } else if (current->IsPattern(capture.data() + at, number)) {
            kind = 'T';
        } else if (current->IsPlaceholder(capture.data() + at)) {
            kind = 'P';
        }
        at += current->bytes();
        ++frames;
        if (kind == 'T') {
            if (patterns == 0) firstNumber = number;
            lastNumber = number;
            ++patterns;
            if (inRun) {
                if (number < previous) ordered = false;
                if (number == previous) ++repeats;
            }
            previous = number;
            inRun = true;
        } else {
            inRun = false;
            (kind == 'P' ? placeholders : others) += 1;
        }
        note(kind);
    }
    if (runLength > 0) timeline += lastKind + std::to_string(runLength);

    std::printf("frames=%ld T=%ld P=%ld X=%ld switched_at=%ld timeline=%s runs_ordered=%s repeats=%ld first=%u last=%u\n",
                frames, patterns, placeholders, others, switchedAt, timeline.c_str(), ordered ? "yes" : "no", repeats,
                firstNumber, lastNumber);
    return 0;
}
