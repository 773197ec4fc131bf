// Stepping arithmetic of the frame scaler: the truncated positions floor(k * num / den) walked
// without a division per sample, shared by the plane walks (kernels/frame_scaler.cpp) and the row
// kernels (kernels/scale_rows.h). Pure logic: no platform headers.
#ifndef VCAM_KERNELS_SCALE_STEPPING_H
#define VCAM_KERNELS_SCALE_STEPPING_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The per-position steps must melt into their loops; some compilers' cost models (the mingw-w64
// ones among them) would otherwise leave them as calls with the walker in memory.
#if defined(__GNUC__)
#define VCAM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VCAM_ALWAYS_INLINE inline
#endif

namespace ScaleRows {

// The positions floor(k * num / den) for k = 0, 1, 2, ...: one division per plane, none per
// pixel, and exactly the truncated values. A divisor of 0 or below gives position 0 for every k.
struct Stepper {
    Stepper(std::int32_t num, std::int32_t den)
        : num(den > 0 ? std::uint32_t(num) : 0u),
          den(den > 0 ? std::uint32_t(den) : 1u),
          quotient(this->num / this->den),
          remainder(this->num % this->den),
          fixedStep(this->den <= kFixedPointLimit
                        ? ((std::uint64_t(this->num) << 32) + this->den - 1) / this->den
                        : 0) {}

    bool IsIdentity() const { return quotient == 1 && remainder == 0; }

    // Whether a row is walked in fixed point (FixedWalk) or by quotient and remainder.
    bool UsesFixedPoint() const { return fixedStep != 0 || num == 0; }

    // How many of the first `count` positions are at most `last`.
    std::int32_t CountUpTo(std::int32_t last, std::int32_t count) const {
        if (num == 0) return count;
        const std::uint64_t within = ((std::uint64_t(last) + 1) * den - 1) / num + 1;
        return std::int32_t(std::min<std::uint64_t>(within, std::uint64_t(count)));
    }

    // 32.32 fixed point with the step rounded up: k * step accumulates an error below k, which
    // stays under 2^32 / den (the least distance from a fractional k * num / den to the next
    // integer) while k <= den <= 65536, so (k * step) >> 32 is exactly floor(k * num / den).
    static constexpr std::uint32_t kFixedPointLimit = 65536;

    std::uint32_t num, den, quotient, remainder;
    std::uint64_t fixedStep;  // 0 where den is too large for the fixed-point walk
};

// Stepped with quotient and remainder: exact for any size.
struct Position {
    VCAM_ALWAYS_INLINE void Advance(const Stepper& s) {
        value += s.quotient;
        rest += s.remainder;  // both below den <= 2^31 - 1: no overflow
        if (rest >= s.den) {
            rest -= s.den;
            ++value;
        }
    }
    std::size_t value = 0;
    std::uint32_t rest = 0;
};

// Where a walk along a row stands between two row calls: the current position and how far past
// it the walk is (the 32-bit fraction of the fixed-point walk, or the remainder of the other).
struct RowWalk {
    std::size_t position = 0;
    std::uint32_t fraction = 0;
};

// Where a walk along a row stands at position index k, as if walked there from 0: the fixed-point
// walk's 32.32 accumulator k * fixedStep (in two parts, so that no product overflows: k is at most
// 65536 there), or k * num / den by quotient and remainder.
inline RowWalk WalkAt(const Stepper& s, std::size_t k) {
    if (s.UsesFixedPoint()) {
        const std::uint64_t low = std::uint64_t(k) * std::uint32_t(s.fixedStep);
        return {std::size_t(k * std::size_t(s.fixedStep >> 32) + std::size_t(low >> 32)), std::uint32_t(low)};
    }
    const std::uint64_t rest = std::uint64_t(k) * s.remainder;
    return {std::size_t(k * s.quotient + std::size_t(rest / s.den)), std::uint32_t(rest % s.den)};
}

// The two ways of walking the positions along a row; Next() gives the current position and
// moves on. The fixed-point walk keeps the 32.32 accumulator as two 32-bit halves, an add and an
// add-with-carry per position, and serves every target up to 65536 pixels wide; the remainder
// walk serves the rest. Both start from and give back a RowWalk.
struct FixedWalk {
    FixedWalk(const Stepper& s, const RowWalk& at)
        : position(at.position),
          fraction(at.fraction),
          whole(std::size_t(s.fixedStep >> 32)),
          part(std::uint32_t(s.fixedStep)) {}
    VCAM_ALWAYS_INLINE std::size_t Next() {
        const std::size_t current = position;
        fraction += part;
        position += whole + (fraction < part ? 1u : 0u);
        return current;
    }
    RowWalk Place() const { return {position, fraction}; }
    // The position as wide as an index, so that using it as one takes no widening each time.
    std::size_t position;
    std::uint32_t fraction;
    std::size_t whole;
    std::uint32_t part;
};

struct RemainderWalk {
    RemainderWalk(const Stepper& s, const RowWalk& at) : stepper(&s) {
        position.value = at.position;
        position.rest = at.fraction;
    }
    VCAM_ALWAYS_INLINE std::size_t Next() {
        const std::size_t current = position.value;
        position.Advance(*stepper);
        return current;
    }
    RowWalk Place() const { return {position.value, position.rest}; }
    const Stepper* stepper;
    Position position;
};

// The positions of a column table read in order, as a walk gives them: the rows' bodies serve
// both.
struct TableWalk {
    VCAM_ALWAYS_INLINE std::size_t Next() { return *at++; }
    const std::uint32_t* at;
};

// Runs body(walker) with the walker that suits s, started at `at`; body works on its own copy
// (a byte store may alias anything, so a walker reached through a reference would be reloaded
// after every store) and returns it, and `at` moves on to where it stopped.
template <class Body>
VCAM_ALWAYS_INLINE void OnWalk(const Stepper& s, RowWalk& at, Body&& body) {
    if (s.UsesFixedPoint()) {
        at = body(FixedWalk(s, at)).Place();
    } else {
        at = body(RemainderWalk(s, at)).Place();
    }
}

}  // namespace ScaleRows

#endif
