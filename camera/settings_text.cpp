#include "camera/settings_text.h"

#include <cstdint>
#include <limits>

namespace {

// The white space of the "C" locale, which the formatted-input functions skip before a number.
bool IsFormattedInputSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number read by one "%u" or "%llu" conversion: its sign and magnitude, the magnitude saturated at
// the largest 64-bit value.
struct ScannedNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    bool magnitudeOverflowed = false;
};

// Cursor over the text that mirrors the formatted-input functions' reading of their input.
class FormattedInput {
public:
    explicit FormattedInput(std::string_view text) : text_(text) {
        if (text_.size() > kSettingsTextMaxBytes) {
            text_ = text_.substr(0, kSettingsTextMaxBytes);
        }
        // The text ends at its first zero byte, as a C string does.
        const std::size_t end = text_.find('\0');
        if (end != std::string_view::npos) {
            text_ = text_.substr(0, end);
        }
    }

    // One numeric conversion. Gives false on a matching failure (no digit where the number should be).
    bool ScanNumber(ScannedNumber& number) {
        while (pos_ < text_.size() && IsFormattedInputSpace(text_[pos_])) {
            ++pos_;
        }
        number = ScannedNumber{};
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            number.negative = text_[pos_] == '-';
            ++pos_;
        }
        if (pos_ >= text_.size() || !IsDigit(text_[pos_])) {
            return false;
        }
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        for (; pos_ < text_.size() && IsDigit(text_[pos_]); ++pos_) {
            const uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
            if (number.magnitude > (kMax - digit) / 10) {
                number.magnitudeOverflowed = true;
                number.magnitude = kMax;
            } else if (!number.magnitudeOverflowed) {
                number.magnitude = number.magnitude * 10 + digit;
            }
        }
        return true;
    }

    // An ordinary character of the pattern: it must be the very next character of the input.
    bool Match(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The signed value of the number when it lies in [-2^(bits-1), 2^(bits-1) - 1].
template <typename Field>
std::optional<Field> ToField(const ScannedNumber& number) {
    static_assert(std::numeric_limits<Field>::is_signed, "settings fields are signed");
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<Field>::max());
    if (number.magnitudeOverflowed) {
        return std::nullopt;
    }
    if (!number.negative) {
        if (number.magnitude > kMaxPositive) {
            return std::nullopt;
        }
        return static_cast<Field>(number.magnitude);
    }
    if (number.magnitude > kMaxPositive + 1) {
        return std::nullopt;
    }
    if (number.magnitude == kMaxPositive + 1) {
        return std::numeric_limits<Field>::min();
    }
    return static_cast<Field>(-static_cast<Field>(number.magnitude));
}

}  // namespace

std::optional<CameraSettings> ParseCameraSettingsText(std::string_view text) {
    FormattedInput input(text);
    ScannedNumber width, height, frameInterval;
    if (!input.ScanNumber(width) || !input.Match('-') || !input.ScanNumber(height) || !input.Match('-') ||
        !input.ScanNumber(frameInterval)) {
        return std::nullopt;
    }
    const auto w = ToField<int32_t>(width);
    const auto h = ToField<int32_t>(height);
    const auto t = ToField<int64_t>(frameInterval);
    if (!w || !h || !t) {
        return std::nullopt;
    }
    CameraSettings settings;
    settings.width = *w;
    settings.height = *h;
    settings.frameInterval = *t;
    return settings;
}
