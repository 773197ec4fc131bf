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
// the largest 64-bit value, and where its text starts (after the white space skipped).
struct ScannedNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    bool magnitudeOverflowed = false;
    std::size_t start = 0;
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
        number.start = pos_;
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

    // Where reading stands, from the start of the text, and where the text read ends.
    std::size_t Position() const { return pos_; }
    std::size_t End() const { return text_.size(); }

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

// The three numbers as read, or where and why reading stopped.
struct ScannedSettings {
    ScannedNumber numbers[3];
    bool complete = false;
    std::size_t stoppedAt = 0;
    int missing = 0;         // the number that could not be read (0 width, 1 height, 2 interval)
    bool hyphenMissing = false;  // the hyphen behind numbers[missing - 1] was not there
    std::size_t end = 0;     // the end of the text that was read
};

ScannedSettings Scan(std::string_view text) {
    FormattedInput input(text);
    ScannedSettings scanned;
    scanned.end = input.End();
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !input.Match('-')) {
            scanned.missing = i;
            scanned.hyphenMissing = true;
            scanned.stoppedAt = input.Position();
            return scanned;
        }
        if (!input.ScanNumber(scanned.numbers[i])) {
            scanned.missing = i;
            scanned.stoppedAt = scanned.numbers[i].start;
            return scanned;
        }
    }
    scanned.complete = true;
    return scanned;
}

constexpr const char* kFieldNames[3] = {"width", "height", "frame interval"};

std::string NumberText(const ScannedNumber& number) {
    if (number.magnitudeOverflowed) return std::string(number.negative ? "-" : "") + "beyond 18446744073709551615";
    return std::string(number.negative && number.magnitude != 0 ? "-" : "") + std::to_string(number.magnitude);
}

std::string Expected(std::string_view text, const ScannedSettings& scanned) {
    const std::size_t at = scanned.stoppedAt;
    std::string found = DescribeCharacterAt(text, at);
    if (at >= scanned.end && at < text.size())  // cut there
        found = text[at] == '\0' ? "a zero byte, where the text ends" : "the end of the 127 bytes that are read";
    else if (at >= scanned.end)
        found = "the end of the text";
    if (scanned.hyphenMissing)
        return std::string("expected '-' right after the ") + kFieldNames[scanned.missing - 1] + ", found " + found;
    if (scanned.missing == 0 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return "the file begins with a byte-order mark: save it as plain text without one";
    return std::string("expected the ") + kFieldNames[scanned.missing] + " (a decimal number), found " + found +
           "; the file holds WIDTH-HEIGHT-INTERVAL, e.g. 1280-720-333333";
}

// Why a number read whole cannot be offered; empty when it can.
std::string RangeProblem(int field, std::int64_t value) {
    const std::string name = kFieldNames[field];
    if (field == 2) {
        if (IsUsableFrameInterval(value)) return {};
        return "the frame interval " + std::to_string(value) + " is outside " + std::to_string(kMinFrameInterval) +
               " to " + std::to_string(kMaxFrameInterval) + " (1000 to 0.1 frames per second)";
    }
    if (value < 2) return "the " + name + " " + std::to_string(value) + " is below 2";
    if (value > kMaxOfferedDimension)
        return "the " + name + " " + std::to_string(value) + " is above " + std::to_string(kMaxOfferedDimension) +
               ", the largest side the camera offers";
    if (value % 2 != 0) return "the " + name + " " + std::to_string(value) + " is odd: width and height must be even";
    return {};
}

}  // namespace

std::optional<CameraSettings> ParseCameraSettingsText(std::string_view text) {
    const ScannedSettings scanned = Scan(text);
    if (!scanned.complete) return std::nullopt;
    const auto w = ToField<int32_t>(scanned.numbers[0]);
    const auto h = ToField<int32_t>(scanned.numbers[1]);
    const auto t = ToField<int64_t>(scanned.numbers[2]);
    if (!w || !h || !t) {
        return std::nullopt;
    }
    CameraSettings settings;
    settings.width = *w;
    settings.height = *h;
    settings.frameInterval = *t;
    return settings;
}

SettingsTextVerdict JudgeCameraSettingsText(std::string_view text) {
    SettingsTextVerdict verdict;
    const ScannedSettings scanned = Scan(text);
    if (!scanned.complete) {
        verdict.refusal = RefusalAt(text, scanned.stoppedAt, Expected(text, scanned));
        return verdict;
    }
    const std::optional<std::int64_t> values[3] = {ToField<int32_t>(scanned.numbers[0]),
                                                   ToField<int32_t>(scanned.numbers[1]),
                                                   ToField<int64_t>(scanned.numbers[2])};
    for (int i = 0; i < 3; ++i) {
        const ScannedNumber& number = scanned.numbers[i];
        const std::string problem =
            values[i] ? RangeProblem(i, *values[i])
                      : "the " + std::string(kFieldNames[i]) + " " + NumberText(number) + " is out of range";
        if (!problem.empty()) {
            verdict.refusal = RefusalAt(text, number.start, problem);
            return verdict;
        }
    }
    verdict.settings = CameraSettings{std::int32_t(*values[0]), std::int32_t(*values[1]), *values[2]};
    return verdict;
}
