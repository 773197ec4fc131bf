// Fuzzes the options file's parser and the command line's changes to it: whatever the bytes, a
// verdict that either gives options, which the file the camera writes for them reads back as the
// same, or says where (a line and column inside the text) and why not; and a change from the
// command line that is refused changes nothing, one that is taken gives a file that reads back.
#include <string>

#include "camera/options_text.h"
#include "fuzz/fuzz_support.h"

namespace {

// The number of lines of the text, as the parser counts them (one more than its line feeds).
int LinesOf(std::string_view text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

void CheckReadsBack(const CameraOptions& options, const char* what) {
    const OptionsTextVerdict again = JudgeOptionsText(OptionsFileText(options));
    FUZZ_CHECK(again.options.has_value(), what);
    FUZZ_CHECK(*again.options == options, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const OptionsTextVerdict verdict = JudgeOptionsText(text);
    if (verdict.options) {
        const CameraOptions& options = *verdict.options;
        FUZZ_CHECK(!options.HasSize() || IsOfferableFrameSize(options.width, options.height), "a size not offered");
        FUZZ_CHECK(!options.HasRate() || IsUsableFrameInterval(FrameIntervalOfRate(options.rate)), "a rate not usable");
        CheckReadsBack(options, "the options written do not read back as the same");
    } else {
        const TextRefusal& why = verdict.refusal;
        FUZZ_CHECK(!why.reason.empty(), "a refusal without a reason");
        FUZZ_CHECK(why.line >= 0 && why.line <= LinesOf(text), "a refusal's line outside the text");
        FUZZ_CHECK(why.column >= 0 && std::size_t(why.column) <= text.size() + 1, "a refusal's column outside the text");
        FUZZ_CHECK((why.line == 0) == (size > kOptionsTextMaxBytes), "only a file too large is refused as a whole");
    }

    // The same bytes as one change from the command line, onto options that differ from the defaults.
    CameraOptions options;
    options.picture = ScaleOptions{ScaleAspect::Fill, ScaleFilter::Smooth, true};
    options.width = 640;
    options.height = 480;
    options.rate = OptionsRate{30000, 1001};
    const CameraOptions before = options;
    std::string reason;
    if (SetOption(options, text, reason)) {
        CheckReadsBack(options, "options changed from the command line do not read back as the same");
    } else {
        FUZZ_CHECK(options == before, "a refused change changed the options");
        FUZZ_CHECK(!reason.empty(), "a refused change without a reason");
    }
    return 0;
}
