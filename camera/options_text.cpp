#include "camera/options_text.h"

#include <cstdio>
#include <numeric>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

enum Option { kAspect, kMirror, kScaling, kSize, kFps, kOptionCount };
constexpr const char* kOptionNames[kOptionCount] = {"aspect", "mirror", "scaling", "size", "fps"};
constexpr const char kOptionList[] = "aspect, mirror, scaling, size and fps";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A value as a message shows it: quoted, at most 40 characters, bytes outside printable ASCII as
// \xNN, so that a message never carries the file's control characters.
std::string Shown(std::string_view value) {
    std::string shown = "\"";
    const std::size_t shownBytes = value.size() > 40 ? 40 : value.size();
    for (std::size_t i = 0; i < shownBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= ' ' && c < 0x7F) {
            shown += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    if (shownBytes < value.size()) shown += "...";
    return shown + "\"";
}

// [start, end) of text without the blanks at either end.
void Trim(std::string_view text, std::size_t& start, std::size_t& end) {
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
}

int OptionNamed(std::string_view name) {
    for (int i = 0; i < kOptionCount; ++i)
        if (SameWord(name, kOptionNames[i])) return i;
    return -1;
}

// A decimal number of at most 32 bits at the start of text: its value and its length; length 0
// when there is none or it is larger.
std::size_t ReadDigits(std::string_view text, std::uint32_t& value) {
    std::size_t length = 0;
    std::uint64_t read = 0;
    while (length < text.size() && IsDigit(text[length])) {
        read = read * 10 + std::uint64_t(text[length] - '0');
        if (read > UINT32_MAX) return 0;
        ++length;
    }
    value = std::uint32_t(read);
    return length;
}

std::string ParseSize(std::string_view value, CameraOptions& options) {
    const std::string wrong = Shown(value) + " is no size: give WIDTHxHEIGHT, e.g. 1280x720";
    std::uint32_t width = 0, height = 0;
    std::size_t at = ReadDigits(value, width);
    if (at == 0) return wrong;
    while (at < value.size() && IsBlank(value[at])) ++at;
    if (at >= value.size() || Lower(value[at]) != 'x') return wrong;
    ++at;
    while (at < value.size() && IsBlank(value[at])) ++at;
    const std::size_t heightDigits = ReadDigits(value.substr(at), height);
    if (heightDigits == 0 || at + heightDigits != value.size()) return wrong;
    if (!IsOfferableFrameSize(std::int32_t(width), std::int32_t(height)))
        return "the size " + std::to_string(width) + "x" + std::to_string(height) +
               " cannot be offered: width and height must be even, 2 to " + std::to_string(kMaxOfferedDimension);
    options.width = std::int32_t(width);
    options.height = std::int32_t(height);
    return {};
}

std::string ParseRate(std::string_view value, CameraOptions& options) {
    const std::string wrong = Shown(value) + " is no frame rate: give frames per second, e.g. 30, 29.97 or 30000/1001";
    std::uint32_t whole = 0;
    const std::size_t wholeDigits = ReadDigits(value, whole);
    if (wholeDigits == 0) return wrong;
    std::uint64_t numerator = whole, denominator = 1;
    if (wholeDigits < value.size()) {
        const char separator = value[wholeDigits];
        std::uint32_t part = 0;
        const std::string_view rest = value.substr(wholeDigits + 1);
        const std::size_t partDigits = ReadDigits(rest, part);
        if ((separator != '.' && separator != '/') || partDigits == 0 || partDigits != rest.size()) return wrong;
        if (separator == '/') {
            denominator = part;
        } else {
            for (std::size_t i = 0; i < partDigits; ++i) {
                numerator *= 10;
                denominator *= 10;
            }
            numerator += part;
        }
    }
    const std::int64_t interval = numerator != 0 && denominator != 0 && numerator <= UINT32_MAX && denominator <= UINT32_MAX
                                      ? FrameIntervalOfRate({std::uint32_t(numerator), std::uint32_t(denominator)})
                                      : 0;
    if (!IsUsableFrameInterval(interval)) return "the frame rate " + Shown(value) + " is outside 0.1 to 1000";
    const std::uint64_t divisor = std::gcd(numerator, denominator);
    options.rate = OptionsRate{std::uint32_t(numerator / divisor), std::uint32_t(denominator / divisor)};
    return {};
}

template <typename Field>
struct Choice {
    const char* word;
    Field value;
};

// The field set to the value of the word that value names; empty on success, the reason otherwise.
template <typename Field, std::size_t N>
std::string Choose(Field& field, const Choice<Field> (&choices)[N], std::string_view value, const char* what,
                   const char* list) {
    for (const Choice<Field>& choice : choices) {
        if (SameWord(value, choice.word)) {
            field = choice.value;
            return {};
        }
    }
    return Shown(value) + " is no " + what + ": " + list;
}

constexpr Choice<ScaleAspect> kAspects[] = {
    {"stretch", ScaleAspect::Stretch}, {"fit", ScaleAspect::Fit}, {"fill", ScaleAspect::Fill}};
constexpr Choice<bool> kMirrors[] = {{"off", false}, {"on", true}};
constexpr Choice<ScaleFilter> kFilters[] = {{"nearest", ScaleFilter::Nearest}, {"smooth", ScaleFilter::Smooth}};

// Sets the option from value; empty on success, the reason otherwise.
std::string ApplyValue(CameraOptions& options, int option, std::string_view value) {
    switch (option) {
        case kAspect: return Choose(options.picture.aspect, kAspects, value, "aspect", "stretch, fit or fill");
        case kMirror: return Choose(options.picture.mirror, kMirrors, value, "mirror setting", "off or on");
        case kScaling: return Choose(options.picture.filter, kFilters, value, "scaling", "nearest or smooth");
        case kSize: return ParseSize(value, options);
        case kFps: return ParseRate(value, options);
        default: return "unknown option";
    }
}

void ResetOption(CameraOptions& options, int option) {
    const CameraOptions defaults;
    switch (option) {
        case kAspect: options.picture.aspect = defaults.picture.aspect; break;
        case kMirror: options.picture.mirror = defaults.picture.mirror; break;
        case kScaling: options.picture.filter = defaults.picture.filter; break;
        case kSize:
            options.width = 0;
            options.height = 0;
            break;
        case kFps: options.rate = OptionsRate{}; break;
        default: break;
    }
}

std::string UnknownOption(std::string_view name) {
    return "unknown option " + Shown(name) + ": the options are " + kOptionList;
}

// Why the bytes cannot be read as lines of text, at their offset; empty when they can.
std::string TextProblem(std::string_view text, std::size_t& offset) {
    offset = 0;
    if (text.size() > kOptionsTextMaxBytes)
        return "the file holds " + std::to_string(text.size()) + " bytes, more than the " +
               std::to_string(kOptionsTextMaxBytes) + " an options file may hold";
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
        return "the file is UTF-16 text (\"Unicode\" in Notepad): save it as UTF-8";
    for (offset = 0; offset < text.size(); ++offset) {
        const unsigned char c = static_cast<unsigned char>(text[offset]);
        if (c < ' ' && c != '\t' && c != '\r' && c != '\n')
            return "the file holds " + DescribeCharacterAt(text, offset) + ": it is not plain text";
    }
    return {};
}

}  // namespace

CameraSettings CameraOptions::FormatOver(const CameraSettings& defaults) const {
    CameraSettings format = defaults;
    if (HasSize()) {
        format.width = width;
        format.height = height;
    }
    if (HasRate()) format.frameInterval = FrameIntervalOfRate(rate);
    return format;
}

std::int64_t FrameIntervalOfRate(OptionsRate rate) {
    if (rate.numerator == 0 || rate.denominator == 0) return 0;
    return (kUnitsPerSecond * std::int64_t{rate.denominator} + rate.numerator / 2) / rate.numerator;
}

OptionsTextVerdict JudgeOptionsText(std::string_view text) {
    OptionsTextVerdict verdict;
    std::size_t offset = 0;
    std::string problem = TextProblem(text, offset);
    if (!problem.empty()) {
        verdict.refusal = text.size() > kOptionsTextMaxBytes ? TextRefusal{0, 0, problem}
                                                             : RefusalAt(text, offset, problem);
        return verdict;
    }
    const std::size_t begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    CameraOptions options;
    int givenOn[kOptionCount] = {};
    int line = 0;
    for (std::size_t lineStart = begin; lineStart <= text.size();) {
        ++line;
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::size_t next = lineEnd + 1;
        std::size_t end = text.find('#', lineStart);  // a comment runs to the end of the line
        if (end == std::string_view::npos || end > lineEnd) end = lineEnd;
        if (end > lineStart && end == lineEnd && text[end - 1] == '\r') --end;
        std::size_t start = lineStart;
        Trim(text, start, end);
        const auto refuse = [&](std::size_t at, std::string reason) {
            // Columns count from the line's start; the byte-order mark is not part of the text.
            verdict.refusal = RefusalAt(text.substr(begin), at - begin, std::move(reason));
            return verdict;
        };
        if (start < end) {
            const std::size_t equals = text.find('=', start);
            if (equals == std::string_view::npos || equals >= end)
                return refuse(start, "expected NAME = VALUE, e.g. aspect = fit");
            std::size_t nameEnd = equals, valueStart = equals + 1;
            Trim(text, start, nameEnd);
            Trim(text, valueStart, end);
            const std::string_view name = text.substr(start, nameEnd - start);
            const std::string_view value = text.substr(valueStart, end - valueStart);
            const int option = OptionNamed(name);
            if (option < 0) return refuse(start, name.empty() ? "no option name before '='" : UnknownOption(name));
            if (givenOn[option] != 0)
                return refuse(start, std::string(kOptionNames[option]) + " is given again (first on line " +
                                         std::to_string(givenOn[option]) + ")");
            givenOn[option] = line;
            if (value.empty()) return refuse(valueStart, std::string("no value for ") + kOptionNames[option]);
            problem = ApplyValue(options, option, value);
            if (!problem.empty()) return refuse(valueStart, problem);
        }
        lineStart = next;
    }
    verdict.options = options;
    return verdict;
}

bool SetOption(CameraOptions& options, std::string_view assignment, std::string& reason) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        reason = "expected NAME=VALUE, e.g. aspect=fit, not " + Shown(assignment);
        return false;
    }
    std::size_t nameStart = 0, nameEnd = equals, valueStart = equals + 1, valueEnd = assignment.size();
    Trim(assignment, nameStart, nameEnd);
    Trim(assignment, valueStart, valueEnd);
    const std::string_view name = assignment.substr(nameStart, nameEnd - nameStart);
    const std::string_view value = assignment.substr(valueStart, valueEnd - valueStart);
    const int option = OptionNamed(name);
    if (option < 0) {
        reason = UnknownOption(name);
        return false;
    }
    std::size_t offset = 0;
    reason = TextProblem(value, offset);
    if (!reason.empty() || value.find('#') != std::string_view::npos) {
        reason = "the value of " + std::string(kOptionNames[option]) + " " + Shown(value) + " is not plain text";
        return false;
    }
    if (value.empty()) {
        ResetOption(options, option);
        return true;
    }
    CameraOptions changed = options;
    reason = ApplyValue(changed, option, value);
    if (!reason.empty()) return false;
    options = changed;
    return true;
}

std::string AspectName(ScaleAspect aspect) {
    switch (aspect) {
        case ScaleAspect::Fit: return "fit";
        case ScaleAspect::Fill: return "fill";
        default: return "stretch";
    }
}

std::string FilterName(ScaleFilter filter) { return filter == ScaleFilter::Smooth ? "smooth" : "nearest"; }

std::string RateText(OptionsRate rate) {
    if (rate.denominator == 1) return std::to_string(rate.numerator);
    // A denominator that divides a power of ten is written as a decimal, 2997/100 as 29.97, where
    // its digits fit in 32 bits as the parser reads them; any other as the ratio.
    std::uint64_t power = 1;
    for (int digits = 1; digits <= 9; ++digits) {
        power *= 10;
        if (power % rate.denominator == 0) {
            const std::uint64_t scaled = std::uint64_t{rate.numerator} * (power / rate.denominator);
            if (scaled > UINT32_MAX) break;
            std::string fraction = std::to_string(scaled % power);
            fraction.insert(0, std::size_t(digits) - fraction.size(), '0');
            return std::to_string(scaled / power) + "." + fraction;
        }
    }
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

std::string OptionsFileText(const CameraOptions& options) {
    const CameraOptions defaults;
    std::string text =
        "# VostrelanVirtualCamera's options, read each time an application opens the camera.\n"
        "# Change them with vcam-camera.exe --set NAME=VALUE (NAME= puts one back to its default);\n"
        "# vcam-camera.exe --status shows what the camera makes of them.\n"
        "#   aspect = stretch | fit | fill        mirror = off | on        scaling = nearest | smooth\n"
        "#   size = WIDTHxHEIGHT (even, 2 to 4096) and fps = RATE (0.1 to 1000, e.g. 29.97 or 30000/1001):\n"
        "#   the format offered first while no producer runs and no settings file beside the DLL says one\n";
    if (options.picture.aspect != defaults.picture.aspect) text += "aspect = " + AspectName(options.picture.aspect) + "\n";
    if (options.picture.mirror != defaults.picture.mirror) text += "mirror = on\n";
    if (options.picture.filter != defaults.picture.filter) text += "scaling = " + FilterName(options.picture.filter) + "\n";
    if (options.HasSize()) text += "size = " + std::to_string(options.width) + "x" + std::to_string(options.height) + "\n";
    if (options.HasRate()) text += "fps = " + RateText(options.rate) + "\n";
    return text;
}

std::string DescribeOptions(const CameraOptions& options) {
    std::string text = "aspect " + AspectName(options.picture.aspect) + ", mirror " +
                       (options.picture.mirror ? "on" : "off") + ", scaling " + FilterName(options.picture.filter);
    if (options.HasSize()) text += ", size " + std::to_string(options.width) + "x" + std::to_string(options.height);
    if (options.HasRate()) text += ", " + RateText(options.rate) + " fps";
    return text;
}
