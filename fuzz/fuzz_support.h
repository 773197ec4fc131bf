// Helpers shared by the fuzz targets: exactly sized heap buffers (so AddressSanitizer reports the
// first byte read or written past the end) and size pickers that favour small values but still
// reach zero, negative and huge ones.
#ifndef VCAM_FUZZ_FUZZ_SUPPORT_H
#define VCAM_FUZZ_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// A heap block of exactly `size` bytes; a block of 0 bytes is a real allocation too, so any access
// through its pointer is reported.
class ExactBuffer {
public:
    explicit ExactBuffer(std::size_t size) : size_(size), bytes_(new std::uint8_t[size]) {}
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

    // Fills the block with the bytes, repeated; with no bytes, with a counting pattern.
    void FillFrom(const std::uint8_t* bytes, std::size_t count) {
        if (size_ == 0) return;
        std::size_t filled = count < size_ ? count : size_;
        if (filled != 0) {
            std::memcpy(bytes_.get(), bytes, filled);
        } else {
            for (; filled < size_ && filled < 64; ++filled) bytes_[filled] = static_cast<std::uint8_t>(filled * 7 + 3);
        }
        while (filled < size_) {  // repeat what is there, doubling each time
            const std::size_t more = filled < size_ - filled ? filled : size_ - filled;
            std::memcpy(bytes_.get() + filled, bytes_.get(), more);
            filled += more;
        }
    }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// Mostly a small picture side (0 ... 40, where every odd/even and tiny case lives), sometimes a
// side up to a few hundred, sometimes any 32-bit value at all (negative, zero, huge).
inline std::int32_t PickSide(FuzzedDataProvider& input) {
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
    if (kind < 200) {
        return input.ConsumeIntegralInRange<std::int32_t>(0, 40);
    }
    if (kind < 240) {
        return input.ConsumeIntegralInRange<std::int32_t>(0, 400);
    }
    return input.ConsumeIntegral<std::int32_t>();
}

// A broken invariant: print what was expected and stop, so libFuzzer keeps the input.
[[noreturn]] inline void FuzzFail(const char* what, long long got, long long expected) {
    std::fprintf(stderr, "fuzz check failed: %s: got %lld, expected %lld\n", what, got, expected);
    std::abort();
}

#define FUZZ_CHECK_EQ(got, expected, what)                                                   \
    do {                                                                                     \
        const long long fuzzGot = static_cast<long long>(got);                               \
        const long long fuzzExpected = static_cast<long long>(expected);                     \
        if (fuzzGot != fuzzExpected) FuzzFail(what, fuzzGot, fuzzExpected);                  \
    } while (0)

#define FUZZ_CHECK(condition, what)                                                          \
    do {                                                                                     \
        if (!(condition)) FuzzFail(what, 0, 1);                                              \
    } while (0)

#endif
