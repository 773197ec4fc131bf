#include "kernels/scale_smooth.h"

#include <algorithm>
#include <cstring>

#include "kernels/scale_filter_taps.h"
#include "kernels/scale_layout.h"

// Each plane is filtered in strips of target columns, so that a strip's tables and rows fit on the
// stack whatever the picture's width: for every strip, every target row. A row is filtered down
// (the source rows blended into one row of the strip's source span) and then across (the span
// filtered into the strip's targets), or, where the picture grows taller, across first (each source
// row filtered once into a slot, two slots kept) and then down (two slots blended).

namespace ScaleSmooth {
namespace {

using ScaleFilterTaps::Axis;
using ScaleFilterTaps::Kind;
using ScaleFilterTaps::Taps;
using ScaleFilterTaps::TapsOf;
using ScaleRows::Byte;
using ScaleRows::RowKernels;
using ScaleViews::PlaneOut;
using ScaleViews::SourceView;
using ScaleViews::TargetView;

constexpr std::int32_t kStripPixels = 2048;  // target pixels of a strip; even, so strips start on a pair
constexpr std::int64_t kSpanBytes = 4096;    // the most source bytes a strip's row spans
constexpr std::int64_t kPadBytes = 128;      // read past a span: the windows' 16, spread taps' 2 * kMaxTaps
constexpr std::int64_t kTableBytes = 8192;   // a strip's tap positions and weights
static_assert(ScaleFilterTaps::kMaxTaps <= ScaleRows::kMostBlendTaps, "a blend takes every row of a box");

// The target pixels of a strip: spans and tables of that many fit (a strip's chroma spans up to
// two taps' and two pairs' worth more than its luma).
std::int32_t StripPixels(const Axis& across) {
    const std::int64_t taps = ScaleFilterTaps::MostTaps(across);
    const std::int64_t bySpan = (kSpanBytes - 2 * taps - 8) * across.d / across.s;
    const std::int64_t byTable = kTableBytes / taps - 2;
    const std::int64_t pixels = std::min<std::int64_t>({kStripPixels, bySpan, byTable});
    return std::int32_t(std::max<std::int64_t>(2, pixels & ~std::int64_t(1)));
}

// A plane of the source as the filter reads it: rows of elements of `size` bytes (1 for luma, 2
// for (U, V) pairs).
struct PlaneIn {
    const Byte* base;
    std::size_t stride;
    int size;

    const Byte* Row(std::int64_t row) const { return base + std::size_t(row) * stride; }
};

// How a strip's rows go across: unchanged, reversed, halved (the 2:1 box), or filtered through
// windows or spread taps.
enum class Across { Copy, Mirror, Halve, Windows, Spread };

class PlaneFilter {
public:
    PlaneFilter(const RowKernels& k, const PlaneIn& in, const Axis& across, const Axis& down, std::int32_t count,
                bool mirror, bool acrossFirst)
        : k_(k), in_(in), across_(across), down_(down), count_(count), mirror_(mirror), acrossFirst_(acrossFirst) {}

    // From now on, rows give target elements [first, first + n).
    void Strip(std::int32_t first, std::int32_t n) {
        first_ = first;
        n_ = n;
        bytes_ = std::size_t(n) * std::size_t(in_.size);
        // A target's first tap and the end of its taps never go back as the target goes on, so
        // the strip's first and last targets give its span.
        const Taps lowest = TapsOf(across_, std::min(Unmirrored(0), Unmirrored(n - 1)));
        const Taps highest = TapsOf(across_, std::max(Unmirrored(0), Unmirrored(n - 1)));
        lo_ = std::size_t(lowest.first);
        spanBytes_ = std::size_t(highest.first + highest.count - lowest.first) * std::size_t(in_.size);
        std::memset(span_ + spanBytes_, 0, kPadBytes);  // read by padding taps only, with weight 0
        slotRow_[0] = slotRow_[1] = -1;
        const Kind kind = ScaleFilterTaps::KindOf(across_);
        if (kind == Kind::Same && count_ <= across_.samples) {
            // Target element k is sample k (no target past the last sample repeats it).
            how_ = mirror_ ? Across::Mirror : Across::Copy;
        } else if (kind == Kind::Box && across_.s == 2 * across_.d && 2 * std::int64_t(count_) <= across_.samples &&
                   !mirror_) {
            how_ = Across::Halve;  // target element k is the average of samples 2k and 2k + 1
        } else if (MadeWindows()) {
            how_ = Across::Windows;
        } else {
            MakeSpread();
            how_ = Across::Spread;
        }
    }

    // Target row `row` of the strip into out.
    void Row(std::int64_t row, Byte* out) {
        const Taps down = TapsOf(down_, row);
        if (acrossFirst_) {
            const Byte* rows[2] = {Filtered(down.first), nullptr};
            if (down.count > 1) rows[1] = Filtered(down.first + 1);
            Blend(out, rows, down, bytes_);
            return;
        }
        const Byte* rows[ScaleFilterTaps::kMaxTaps];
        for (std::int32_t t = 0; t < down.count; ++t) rows[t] = in_.Row(down.first + t) + lo_ * std::size_t(in_.size);
        if (how_ == Across::Copy) {
            Blend(out, rows, down, bytes_);  // the span is the strip's targets: straight into the row
            return;
        }
        if (how_ == Across::Halve && down.count == 2 && down.weight[0] == 64 && down.weight[1] == 64) {
            k_.halveRows(out, rows[0], rows[1], std::size_t(n_), in_.size);  // 2:1 both ways in one pass
            return;
        }
        Blend(span_, rows, down, spanBytes_);
        AcrossInto(out, span_);
    }

private:
    std::int64_t Unmirrored(std::int32_t j) const { return mirror_ ? count_ - 1 - (first_ + j) : first_ + j; }

    void Blend(Byte* out, const Byte* const* rows, const Taps& down, std::size_t bytes) {
        if (down.count == 1) {
            std::memcpy(out, rows[0], bytes);
        } else {
            k_.blendRows(out, rows, down.weight, down.count, bytes);
        }
    }

    // Source row `row` filtered across, from the slot that holds it or into the older slot (rows
    // come in order, so the other slot is the one the row's blend may still need).
    const Byte* Filtered(std::int64_t row) {
        const Byte* source = in_.Row(row) + lo_ * std::size_t(in_.size);
        if (how_ == Across::Copy) return source;
        for (int s = 0; s < 2; ++s) {
            if (slotRow_[s] == row) return slot_[s];
        }
        const int s = slotRow_[0] <= slotRow_[1] ? 0 : 1;
        if (how_ == Across::Halve) {
            AcrossInto(slot_[s], source);  // reads the span alone
        } else {
            std::memcpy(span_, source, spanBytes_);  // padded: the windows and spread taps read past it
            AcrossInto(slot_[s], span_);
        }
        slotRow_[s] = row;
        return slot_[s];
    }

    void AcrossInto(Byte* out, const Byte* span) const {
        switch (how_) {
            case Across::Copy:
                std::memcpy(out, span, bytes_);
                return;
            case Across::Mirror:
                if (in_.size == 1) {
                    k_.mirrorBytes(out, span, std::size_t(n_));
                } else {
                    k_.mirrorPairs(out, span, std::size_t(n_));
                }
                return;
            case Across::Halve:
                k_.halveElements(out, span, std::size_t(n_), in_.size);
                return;
            case Across::Windows:
                k_.filterWindows(out, span, ScaleRows::FilterWindows{start_, at_, weight_, taps_}, bytes_);
                return;
            case Across::Spread:
                k_.filterSpread(out, span, ScaleRows::FilterSpread{start_, weight_, taps_, in_.size}, std::size_t(n_));
                return;
        }
    }

    // The windows' table, where every group of outputs finds its taps within 16 bytes of its first;
    // false where some group does not (or the taps are too many for windows).
    bool MadeWindows() {
        const int most = ScaleFilterTaps::MostTaps(across_);
        if (most > 4) return false;
        taps_ = most <= 2 ? 2 : 4;
        const std::size_t perGroup = std::size_t(16 / taps_);
        const unsigned shift = in_.size == 2 ? 1 : 0;  // output byte b: element b >> shift, component b & shift
        for (std::size_t g = 0, first = 0; first < bytes_; ++g, first += perGroup) {
            const std::size_t n = std::min(perGroup, bytes_ - first);
            Taps taps[8];  // of each output byte; the two bytes of a pair share theirs
            std::size_t base = SIZE_MAX, last = 0;
            for (std::size_t o = 0; o < n; ++o) {
                const std::size_t b = first + o;
                taps[o] = o > 0 && (b & shift) != 0 ? taps[o - 1] : TapsOf(across_, Unmirrored(std::int32_t(b >> shift)));
                const std::size_t at = ((std::size_t(taps[o].first) - lo_) << shift) + (b & shift);
                base = std::min(base, at);
                last = std::max(last, at + (std::size_t(taps[o].count - 1) << shift));
            }
            if (last - base >= 16) return false;
            start_[g] = std::uint32_t(base);
            Byte* at = at_ + 16 * g;
            Byte* weight = weight_ + 16 * g;
            std::memset(at, 0, 16);
            std::memset(weight, 0, 16);
            for (std::size_t o = 0; o < n; ++o, at += taps_, weight += taps_) {
                const Taps& t = taps[o];
                const std::size_t from = ((std::size_t(t.first) - lo_) << shift) + ((first + o) & shift) - base;
                const std::size_t alone = std::size_t(std::find(t.weight, t.weight + t.count, 128) - t.weight);
                if (alone < std::size_t(t.count)) {
                    // One sample alone (every other weight is 0): twice at 64, so that the windows
                    // hold no weight of 128 (kernels/scale_rows.h).
                    at[0] = at[1] = Byte(from + (alone << shift));
                    weight[0] = weight[1] = 64;
                    continue;
                }
                for (int k = 0; k < t.count; ++k) {
                    at[k] = Byte(from + (std::size_t(k) << shift));
                    weight[k] = t.weight[k];
                }
            }
        }
        return true;
    }

    void MakeSpread() {
        taps_ = ScaleFilterTaps::MostTaps(across_);
        for (std::int32_t j = 0; j < n_; ++j) {
            const Taps taps = TapsOf(across_, Unmirrored(j));
            start_[j] = std::uint32_t(std::size_t(taps.first) - lo_);
            Byte* weights = weight_ + std::size_t(j) * std::size_t(taps_);
            std::copy_n(taps.weight, taps.count, weights);
            std::fill(weights + taps.count, weights + taps_, Byte(0));
        }
    }

    const RowKernels& k_;
    const PlaneIn in_;
    const Axis across_, down_;
    const std::int32_t count_;
    const bool mirror_, acrossFirst_;

    std::int32_t first_ = 0, n_ = 0;
    std::size_t bytes_ = 0, lo_ = 0, spanBytes_ = 0;
    Across how_ = Across::Copy;
    int taps_ = 2;
    std::uint32_t start_[kStripPixels];  // windows: each group's base; spread: each element's first tap
    Byte at_[kTableBytes];
    Byte weight_[kTableBytes];
    Byte span_[kSpanBytes + kPadBytes];
    Byte slot_[2][kStripPixels];
    std::int64_t slotRow_[2] = {-1, -1};
};

}  // namespace

void Scale(const RowKernels& k, const SourceView& s, const TargetView& t) {
    const bool pairsEveryTwo = t.mode != ScaleMode::Nv12 && t.mode != ScaleMode::I420;
    const std::int32_t pairsPerRow = pairsEveryTwo ? (t.width + 1) / 2 : t.width / 2;
    const bool acrossFirst = t.height > s.height;
    const Axis lumaAcross{s.width, t.width, s.width};
    PlaneFilter luma(k, {s.luma, s.stride, 1}, lumaAcross, {s.height, t.height, s.height}, t.width, t.mirror,
                     acrossFirst);
    PlaneFilter chroma(k, {s.uv.base, s.uv.stride, 2}, {s.width, t.width, s.uv.pairs}, {s.height, t.height, s.uv.rows},
                       pairsPerRow, t.mirror, acrossFirst);
    const PlaneOut* p = t.planes;
    const int rgbBytes = t.mode == ScaleMode::Rgb24 ? 3 : 4;
    const bool oddWidth = t.width % 2 != 0;
    Byte lumaRow[kStripPixels];
    Byte chromaRow[kStripPixels];
    const std::int32_t strip = StripPixels(lumaAcross);
    for (std::int32_t x = 0; x < t.width; x += strip) {
        const std::int32_t n = std::min(strip, t.width - x);
        const std::int32_t pairs = (pairsEveryTwo ? (x + n + 1) / 2 : (x + n) / 2) - x / 2;
        luma.Strip(x, n);
        if (pairs > 0) chroma.Strip(x / 2, pairs);
        if (t.mode == ScaleMode::Nv12 || t.mode == ScaleMode::I420) {
            // The planes one after the other: fewer rows read and written at once, which the
            // processor's prefetching follows better.
            for (std::int32_t i = 0; i < t.height; ++i) luma.Row(i, p[0].Row(i) + x);
            for (std::int32_t i = 0; pairs > 0 && i < t.height / 2; ++i) {
                if (t.mode == ScaleMode::Nv12) {
                    chroma.Row(i, p[1].Row(i) + x);
                } else {
                    chroma.Row(i, chromaRow);
                    k.splitPairs(p[1].Row(i) + x / 2, p[2].Row(i) + x / 2, chromaRow, std::size_t(pairs));
                }
            }
            continue;
        }
        for (std::int32_t i = 0; i < t.height; ++i) {
            const bool chromaRowStarts = i % 2 == 0 && pairs > 0;
            switch (t.mode) {
                case ScaleMode::Nv12:
                case ScaleMode::I420:
                    break;  // above
                case ScaleMode::Yuy2:
                    luma.Row(i, lumaRow);
                    if (chromaRowStarts) chroma.Row(i / 2, chromaRow);
                    ScaleLayout::PutYuy2Pixels(k, p[0].Row(i), x, lumaRow, chromaRow, n, oddWidth,
                                               oddWidth && (t.firstRow + i) % 2 != 0);
                    break;
                case ScaleMode::Rgb24:
                case ScaleMode::Rgb32:
                    luma.Row(i, lumaRow);
                    if (chromaRowStarts) chroma.Row(i / 2, chromaRow);
                    k.convertNv12Row(lumaRow, chromaRow, n, p[0].Row(i) + std::size_t(x) * std::size_t(rgbBytes), rgbBytes);
                    break;
            }
        }
    }
}

}  // namespace ScaleSmooth
