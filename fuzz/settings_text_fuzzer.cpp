// Fuzzes the settings file parser against the C library's own formatted input: the parser must
// read exactly what sscanf("%u-%u-%llu") reads from the first 127 bytes, and accept the triple only
// when each number, read as a signed decimal, fits its field (32-bit width and height, 64-bit
// frame interval).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "camera/settings_text.h"
#include "fuzz/fuzz_support.h"

namespace {

// The value of one number as the C library reads it with strtoll from `text` (white space, an
// optional sign, digits), and whether it lies in [low, high].
bool NumberInRange(const std::string& text, long long low, long long high, long long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno != ERANGE && value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<CameraSettings> parsed = ParseCameraSettingsText(text);

    // The verdict takes exactly what the parser reads and the camera may offer, and says where and
    // why about the rest.
    const SettingsTextVerdict verdict = JudgeCameraSettingsText(text);
    FUZZ_CHECK_EQ(verdict.settings.has_value(), parsed.has_value() && IsOfferableCameraSettings(*parsed),
                  "the verdict's settings against the parser's and the offer limits");
    if (verdict.settings) {
        FUZZ_CHECK(*verdict.settings == *parsed, "the verdict's settings are not the parser's");
    } else {
        FUZZ_CHECK(!verdict.refusal.reason.empty() && verdict.refusal.line >= 1 && verdict.refusal.column >= 1,
                   "a refusal without its place and reason");
        FUZZ_CHECK(std::size_t(verdict.refusal.column) <= kSettingsTextMaxBytes + 1, "a refusal's column past the text read");
    }

    // What the camera hands to sscanf: at most the first 127 bytes, then a terminating zero.
    const std::string terminated(text.substr(0, kSettingsTextMaxBytes));
    unsigned width = 0, height = 0;
    unsigned long long interval = 0;
    int ends[3] = {-1, -1, -1};
    const int count = std::sscanf(terminated.c_str(), "%u%n-%u%n-%llu%n", &width, &ends[0], &height,
                                  &ends[1], &interval, &ends[2]);
    if (count != 3) {
        FUZZ_CHECK(!parsed, "parser accepted text that sscanf does not read as three numbers");
        return 0;
    }

    // The three numbers' own text, as sscanf consumed it (a hyphen sits between them).
    const std::string first = terminated.substr(0, ends[0]);
    const std::string second = terminated.substr(ends[0] + 1, ends[1] - ends[0] - 1);
    const std::string third = terminated.substr(ends[1] + 1, ends[2] - ends[1] - 1);
    long long w = 0, h = 0, t = 0;
    const bool inRange = NumberInRange(first, INT32_MIN, INT32_MAX, w) &&
                         NumberInRange(second, INT32_MIN, INT32_MAX, h) &&
                         NumberInRange(third, LLONG_MIN, LLONG_MAX, t);
    FUZZ_CHECK_EQ(parsed.has_value(), inRange, "parser's verdict on a triple sscanf reads");
    if (parsed) {
        FUZZ_CHECK_EQ(parsed->width, w, "width");
        FUZZ_CHECK_EQ(parsed->height, h, "height");
        FUZZ_CHECK_EQ(parsed->frameInterval, t, "frame interval");
        // sscanf's unsigned conversions wrap the same numbers.
        FUZZ_CHECK_EQ(static_cast<unsigned>(parsed->width), width, "width as %u reads it");
        FUZZ_CHECK_EQ(static_cast<unsigned>(parsed->height), height, "height as %u reads it");
        FUZZ_CHECK_EQ(static_cast<unsigned long long>(parsed->frameInterval), interval,
                      "frame interval as %llu reads it");
    }
    return 0;
}
