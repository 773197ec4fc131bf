#include "tools/producer/frame_source.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "kernels/to_nv12.h"
#include "tools/producer/still_picture.h"
#include "tools/producer/test_pattern.h"
#include "tools/producer/wide_text.h"

namespace {

class PatternSource final : public FrameSource {
public:
    PatternSource(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
    FillResult Fill(std::uint8_t* nv12, std::uint64_t index) override {
        // The index is cut to 32 bits, so the number passed on starts again at 0 after 4294967296
        // frames.
        RenderTestPattern(static_cast<std::uint32_t>(index), width_, height_, nv12);
        return FillResult::Frame;
    }

private:
    std::int32_t width_, height_;
};

// Converts one packed raw frame of width x height into the slot's NV12 with the pixel kernels
// (NV12 frames are read straight into the slot and need nothing).
void IntoNv12(InputFormat format, const std::uint8_t* frame, std::int32_t w, std::int32_t h, std::uint8_t* nv12) {
    const std::ptrdiff_t luma = std::ptrdiff_t(w) * h;
    const Nv12Target target{{nv12, w}, {nv12 + luma, w}};
    switch (format) {
        case InputFormat::Nv12: break;
        case InputFormat::I420:
            ConvertI420ToNv12({frame, w}, {frame + luma, w / 2}, {frame + luma + luma / 4, w / 2}, w, h, target);
            break;
        case InputFormat::Bgra: ConvertBgraToNv12({frame, 4 * std::ptrdiff_t(w)}, w, h, target); break;
        case InputFormat::Bgr24: ConvertBgr24ToNv12({frame, 3 * std::ptrdiff_t(w)}, w, h, target); break;
    }
}

// Raw frames read with ReadFile on the handle itself: no C runtime text mode is involved, so
// bytes such as 0x1A or CR LF pass unchanged, from a pipe as from a file. NV12 frames go straight
// into the slot; the other layouts into a frame of their own first, then converted into it.
class RawSource final : public FrameSource {
public:
    RawSource(HANDLE input, bool ownsHandle, const ProducerOptions& options)
        : input_(input), owns_(ownsHandle), loop_(options.loop), format_(options.inputFormat),
          width_(options.width), height_(options.height),
          frameBytes_(InputFrameBytes(options.inputFormat, options.width, options.height)) {
        if (format_ != InputFormat::Nv12) frame_.resize(frameBytes_);
    }
    ~RawSource() override {
        if (owns_) CloseHandle(input_);
    }

    FillResult Fill(std::uint8_t* nv12, std::uint64_t) override {
        std::uint8_t* into = format_ == InputFormat::Nv12 ? nv12 : frame_.data();
        for (;;) {
            std::size_t got = 0;
            const FillResult read = ReadWhole(into, got);
            if (read == FillResult::Error) return read;
            if (got == frameBytes_) {
                ++framesRead_;
                IntoNv12(format_, into, width_, height_, nv12);
                return FillResult::Frame;
            }
            // The input ended, maybe inside a frame.
            if (got != 0) {
                message_ = "the input ends inside a frame: " + std::to_string(got) + " of " +
                           std::to_string(frameBytes_) + " bytes left over (are --size and --input-format right?)";
            }
            if (!loop_ || framesRead_ == 0) {
                if (framesRead_ == 0) {
                    message_ = "the input holds no complete frame of " +
                               std::to_string(frameBytes_) + " bytes (are --size and --input-format right?)";
                    return FillResult::Error;
                }
                return FillResult::End;
            }
            LARGE_INTEGER zero{};
            if (!SetFilePointerEx(input_, zero, nullptr, FILE_BEGIN)) {
                message_ = "cannot start the file over: error " + std::to_string(GetLastError());
                return FillResult::Error;
            }
        }
    }

private:
    // Reads until the frame is full, as a pipe may deliver less than was asked for: a frame of
    // 1382400 bytes arriving in pieces of 65536 takes 22 reads. On End, got tells Fill whether the
    // input stopped between frames (0) or inside one.
    FillResult ReadWhole(std::uint8_t* out, std::size_t& got) {
        while (got < frameBytes_) {
            const std::size_t want = frameBytes_ - got;
            DWORD chunk = 0;
            // ReadFile takes a 32-bit length, so a single request is limited to 1 GiB and the loop
            // fetches the rest.
            if (!ReadFile(input_, out + got, want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want),
                          &chunk, nullptr)) {
                const DWORD error = GetLastError();
                // A pipe whose writer has closed reports its end as an error, while a file reports
                // it as a successful read of 0 bytes, handled below.
                if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return FillResult::End;
                message_ = "cannot read the input: error " + std::to_string(error);
                return FillResult::Error;
            }
            if (chunk == 0) return FillResult::End;
            got += chunk;
        }
        return FillResult::Frame;
    }

    HANDLE input_;
    bool owns_;
    bool loop_;
    InputFormat format_;
    std::int32_t width_, height_;
    std::size_t frameBytes_;
    std::vector<std::uint8_t> frame_;
    std::uint64_t framesRead_ = 0;
};

class StillSource final : public FrameSource {
public:
    explicit StillSource(std::vector<std::uint8_t> frame) : frame_(std::move(frame)) {}
    FillResult Fill(std::uint8_t* nv12, std::uint64_t) override {
        // Copies as many bytes as the picture has, so the buffer must have room for a frame of the
        // size the options held after loading.
        std::memcpy(nv12, frame_.data(), frame_.size());
        return FillResult::Frame;
    }

private:
    std::vector<std::uint8_t> frame_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(ProducerOptions& options, std::string& error) {
    switch (options.source) {
    case ProducerSource::Pattern:
        return std::make_unique<PatternSource>(options.width, options.height);
    case ProducerSource::Stdin: {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE) {
            error = "there is no standard input to read frames from";
            return nullptr;
        }
        return std::make_unique<RawSource>(input, false, options);
    }
    case ProducerSource::File: {
        const std::wstring path = WideFromUtf8(options.path);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = "cannot open " + options.path + ": " + SystemMessage(GetLastError());
            return nullptr;
        }
        return std::make_unique<RawSource>(file, true, options);
    }
    case ProducerSource::Png: {
        std::vector<std::uint8_t> frame;
        if (!LoadStillPicture(options, frame, error)) return nullptr;
        return std::make_unique<StillSource>(std::move(frame));
    }
    }
    error = "unknown source";
    return nullptr;
}
