// Fuzzes the conversions into NV12 (BGRA, BGR24, I420, NV12) over arbitrary sizes, source and
// target strides, top-down and bottom-up, with every level of row kernels this processor runs.
// Each source plane is exactly the bytes its rows span, so AddressSanitizer reports any byte read
// outside them; the target is exactly its planes' bytes, and the bytes its strides skip hold a
// marker that must stay. A call that must be refused gets planes of no bytes at all. Every frame
// produced is compared with a plain rendering of the rules in kernels/to_nv12.h.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kernels/to_nv12.h"
#include "kernels/to_nv12_rows.h"

namespace {

constexpr std::size_t kMaxPlaneBytes = std::size_t{1} << 21;
constexpr std::uint8_t kMarker = 0x3c;

enum Format { kBgra, kBgr24, kI420, kNv12, kFormats };

int Floor(int value, int shift) { return value >= 0 ? value >> shift : -((-value + (1 << shift) - 1) >> shift); }

// One plane: its row length in bytes, rows and stride; null `bytes` when the call must be refused
// before it reads anything.
struct Plane {
    std::int64_t rowBytes, rows;
    std::ptrdiff_t stride;
    std::uint64_t Span() const {
        const std::uint64_t magnitude = stride < 0 ? 0 - static_cast<std::uint64_t>(stride) : static_cast<std::uint64_t>(stride);
        return rows <= 0 ? 0 : static_cast<std::uint64_t>(rows - 1) * magnitude + static_cast<std::uint64_t>(rowBytes);
    }
    // The converters' rule: a stride at least a row long, rows that an address space can hold.
    bool Sound() const {
        const std::uint64_t magnitude = stride < 0 ? 0 - static_cast<std::uint64_t>(stride) : static_cast<std::uint64_t>(stride);
        const std::uint64_t most = PTRDIFF_MAX;
        return magnitude >= static_cast<std::uint64_t>(rowBytes) &&
               (rows < 2 || magnitude <= (most - static_cast<std::uint64_t>(rowBytes)) / static_cast<std::uint64_t>(rows - 1));
    }
};

std::ptrdiff_t PickStride(FuzzedDataProvider& input, std::int64_t rowBytes) {
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
    const std::ptrdiff_t padding = input.ConsumeIntegralInRange<std::ptrdiff_t>(0, 70);
    const std::ptrdiff_t sign = kind & 1 ? -1 : 1;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(rowBytes);
    if (kind < 120) return sign * row;
    if (kind < 220) return sign * (row + padding);
    if (kind < 240) return sign * (row - 1 - padding);  // too short: refused
    return input.ConsumeIntegral<std::ptrdiff_t>();      // anything, PTRDIFF_MIN included
}

struct Source {
    ExactBuffer buffer;
    Plane plane;
    // A bottom-up plane is given by its top row, the last in memory; a refused call's plane of no
    // bytes by its start.
    const std::uint8_t* Top() const {
        if (plane.stride >= 0 || buffer.size() == 0) return buffer.data();
        // The stride negated in unsigned arithmetic: PTRDIFF_MIN has no positive counterpart.
        const std::size_t up = std::size_t(0) - static_cast<std::size_t>(plane.stride);
        return buffer.data() + static_cast<std::size_t>(plane.rows - 1) * up;
    }
    const std::uint8_t* RowAt(std::int64_t r) const { return Top() + r * plane.stride; }
};

std::vector<std::uint8_t> Reference(Format format, const std::vector<Source>& planes, std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint8_t* uv = frame.data() + static_cast<std::size_t>(w) * h;
    if (format == kI420 || format == kNv12) {
        for (std::int32_t r = 0; r < h; ++r) std::memcpy(&frame[static_cast<std::size_t>(r) * w], planes[0].RowAt(r), w);
        for (std::int32_t k = 0; k < h / 2; ++k) {
            std::uint8_t* row = uv + static_cast<std::size_t>(k) * w;
            if (format == kNv12) {
                std::memcpy(row, planes[1].RowAt(k), w);
                continue;
            }
            for (std::int32_t q = 0; q < w / 2; ++q) row[2 * q] = planes[1].RowAt(k)[q], row[2 * q + 1] = planes[2].RowAt(k)[q];
        }
        return frame;
    }
    const int size = format == kBgra ? 4 : 3;
    for (std::int32_t r = 0; r < h; ++r) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = planes[0].RowAt(r) + size * x;
            frame[static_cast<std::size_t>(r) * w + x] = static_cast<std::uint8_t>(Floor(66 * p[2] + 129 * p[1] + 25 * p[0] + 128, 8) + 16);
        }
    }
    const auto up = [](int a, int b) { return (a + b + 1) / 2; };
    for (std::int32_t k = 0; k < h / 2; ++k) {
        const std::uint8_t* top = planes[0].RowAt(2 * k);
        const std::uint8_t* bottom = planes[0].RowAt(2 * k + 1);
        for (std::int32_t q = 0; q < w / 2; ++q) {
            int mean[3];
            for (int c = 0; c < 3; ++c) {
                const int left = up(top[size * 2 * q + c], bottom[size * 2 * q + c]);
                mean[c] = up(left, up(top[size * (2 * q + 1) + c], bottom[size * (2 * q + 1) + c]));
            }
            uv[static_cast<std::size_t>(k) * w + 2 * q] = static_cast<std::uint8_t>(Floor(-38 * mean[2] - 74 * mean[1] + 112 * mean[0] + 128, 8) + 128);
            uv[static_cast<std::size_t>(k) * w + 2 * q + 1] = static_cast<std::uint8_t>(Floor(112 * mean[2] - 94 * mean[1] - 18 * mean[0] + 128, 8) + 128);
        }
    }
    return frame;
}

bool Run(Format format, const std::vector<Source>& planes, std::int32_t w, std::int32_t h, const Nv12Target& target,
         const ToNv12Rows::RowKernels* rows) {
    const auto source = [&](int i) { return SourcePlane{planes[i].Top(), planes[i].plane.stride}; };
    switch (format) {
        case kBgra: return ConvertBgraToNv12(source(0), w, h, target, rows);
        case kBgr24: return ConvertBgr24ToNv12(source(0), w, h, target, rows);
        case kI420: return ConvertI420ToNv12(source(0), source(1), source(2), w, h, target, rows);
        default: return CopyNv12(source(0), source(1), w, h, target, rows);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Format format = static_cast<Format>(input.ConsumeIntegralInRange<int>(0, kFormats - 1));
    const std::int32_t w = PickSide(input), h = PickSide(input);
    const bool sizeSound = w >= 2 && h >= 2 && w % 2 == 0 && h % 2 == 0;
    const std::int64_t width = w < 0 ? 0 : w, half = width / 2, rows = h < 0 ? 0 : h;

    // The planes' row lengths and row counts in this format.
    std::vector<Plane> shapes;
    switch (format) {
        case kBgra: shapes = {{4 * width, rows, 0}}; break;
        case kBgr24: shapes = {{3 * width, rows, 0}}; break;
        case kI420: shapes = {{width, rows, 0}, {half, rows / 2, 0}, {half, rows / 2, 0}}; break;
        default: shapes = {{width, rows, 0}, {width, rows / 2, 0}}; break;
    }
    bool mustRefuse = !sizeSound;
    for (Plane& shape : shapes) {
        shape.stride = PickStride(input, shape.rowBytes);
        mustRefuse = mustRefuse || !shape.Sound();
    }
    Plane targetPlanes[2] = {{width, rows, 0}, {width, rows / 2, 0}};
    for (Plane& plane : targetPlanes) {
        plane.stride = input.ConsumeBool() ? static_cast<std::ptrdiff_t>(width) + input.ConsumeIntegralInRange<std::ptrdiff_t>(0, 40)
                                           : static_cast<std::ptrdiff_t>(width) - 1;  // too short: refused
        mustRefuse = mustRefuse || !plane.Sound();
    }
    for (const Plane& plane : shapes) {
        if (!mustRefuse && plane.Span() > kMaxPlaneBytes) return 0;  // a picture that large cannot be supplied here
    }
    for (const Plane& plane : targetPlanes) {
        if (!mustRefuse && plane.Span() > kMaxPlaneBytes) return 0;
    }

    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    std::vector<Source> planes;
    for (const Plane& shape : shapes) {
        planes.push_back({ExactBuffer(mustRefuse ? 0 : static_cast<std::size_t>(shape.Span())), shape});
        planes.back().buffer.FillFrom(bytes.data(), bytes.size());
    }
    ExactBuffer luma(mustRefuse ? 0 : static_cast<std::size_t>(targetPlanes[0].Span()));
    ExactBuffer chroma(mustRefuse ? 0 : static_cast<std::size_t>(targetPlanes[1].Span()));
    const std::vector<std::uint8_t> expected = mustRefuse ? std::vector<std::uint8_t>() : Reference(format, planes, w, h);

    for (std::int32_t level = 0; level < ToNv12Rows::kRowLevelCount; ++level) {
        const ToNv12Rows::RowKernels* kernels = ToNv12Rows::RowsOf(static_cast<ToNv12Rows::RowLevel>(level));
        if (!kernels) continue;
        std::memset(luma.data(), kMarker, luma.size());
        std::memset(chroma.data(), kMarker, chroma.size());
        const Nv12Target target{{luma.data(), targetPlanes[0].stride}, {chroma.data(), targetPlanes[1].stride}};
        const bool converted = Run(format, planes, w, h, target, kernels);
        FUZZ_CHECK_EQ(converted, !mustRefuse, "converted exactly the calls that are sound");
        if (!converted) continue;
        for (std::int64_t r = 0; r < rows + rows / 2; ++r) {
            const bool isLuma = r < rows;
            const std::uint8_t* row = isLuma ? luma.data() + r * targetPlanes[0].stride
                                             : chroma.data() + (r - rows) * targetPlanes[1].stride;
            const std::ptrdiff_t stride = isLuma ? targetPlanes[0].stride : targetPlanes[1].stride;
            const std::uint8_t* want = expected.data() + r * width;
            for (std::int64_t x = 0; x < width; ++x) {
                if (row[x] != want[x]) {
                    std::fprintf(stderr, "format %d %dx%d level %d: row %lld byte %lld\n", format, w, h, level,
                                 static_cast<long long>(r), static_cast<long long>(x));
                    FUZZ_CHECK_EQ(row[x], want[x], "converted byte");
                }
            }
            const bool lastRow = isLuma ? r == rows - 1 : r == rows + rows / 2 - 1;
            for (std::ptrdiff_t x = width; !lastRow && x < stride; ++x) FUZZ_CHECK_EQ(row[x], kMarker, "padding between rows");
        }
    }
    return 0;
}
