/*
 * Turns the argument list into ProducerOptions in two stages: a loop reads the options from left
 * to right, then a set of checks judges combinations, which need the whole line to have been seen.
 * The Parse helpers convert text strictly, write their output only on success and leave the
 * wording of the error to the caller. The first problem ends the parse with a message in the
 * result; nothing here prints or exits. InputFormatName and InputFrameBytes describe the raw
 * layouts for reporting and reading frames.
 */
#include "tools/producer/producer_options.h"

#include "sdk/vcam_feed_layout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// The first character must be a digit because strtoull itself would skip blanks and take a sign,
// turning "-1" into a huge number.
bool ParseUnsigned(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // errno catches values beyond 64 bits, and the end test refuses trailing text such as "30fps".
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}

// Unlike ParseUnsigned this leaves the start of the text to strtoll, so a sign is accepted and
// negative states can be given. Parsing in 64 bits lets 3000000000 be read whole and then refused
// by the range test instead of being cut to 32 bits.
bool ParseSigned32(const std::string& text, std::int32_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// Needing a digit or a point first shuts out signs, blanks and the words "inf" and "nan", which
// strtod would accept. Exponents pass, so "1e3" is 1000. A lone "." converts nothing and fails at
// the end test.
bool ParsePositiveReal(const std::string& text, double& value) {
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0) return false;
    value = parsed;
    return true;
}

// Splits at the first x: "1280x720" gives 1280 and 720, while "1280x720x2" fails because "720x2"
// is not a number. A missing side is an empty string and fails as well. Zero or odd sides pass
// here and are left to vcam_feed_check_format in the caller.
bool ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    std::uint64_t w = 0, h = 0;
    if (!ParseUnsigned(text.substr(0, x), w) || !ParseUnsigned(text.substr(x + 1), h)) return false;
    // Checked while still 64 bits wide, so the casts below cannot change the value.
    if (w > INT32_MAX || h > INT32_MAX) return false;
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return true;
}

// Names match exactly, lower case only; yuv420p is a second name for I420.
bool ParseInputFormat(const std::string& text, InputFormat& format) {
    static const struct {
        const char* name;
        InputFormat format;
    } kNames[] = {{"nv12", InputFormat::Nv12}, {"i420", InputFormat::I420}, {"yuv420p", InputFormat::I420},
                  {"bgra", InputFormat::Bgra}, {"bgr24", InputFormat::Bgr24}};
    for (const auto& n : kNames) {
        if (text == n.name) {
            format = n.format;
            return true;
        }
    }
    return false;
}

std::string RangeOfInterval() {
    std::ostringstream text;
    text << "between " << kMinProducerInterval << " and " << kMaxProducerInterval
         << " (1000 to 0.1 frames per second)";
    return text.str();
}

}  // namespace

const char* InputFormatName(InputFormat format) {
    switch (format) {
        case InputFormat::Nv12: return "NV12";
        case InputFormat::I420: return "I420";
        case InputFormat::Bgra: return "BGRA";
        case InputFormat::Bgr24: return "BGR24";
    }
    return "";
}

// Widening to size_t before multiplying keeps the product out of 32-bit signed arithmetic. NV12
// and I420 hold one luma byte per pixel plus half as many chroma bytes: 1280x720 is 921600 pixels,
// so 921600 / 2 * 3 = 1382400 bytes. Halving first is exact because published sizes are even.
std::size_t InputFrameBytes(InputFormat format, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    switch (format) {
        case InputFormat::Nv12:
        case InputFormat::I420: return pixels / 2 * 3;
        case InputFormat::Bgra: return pixels * 4;
        case InputFormat::Bgr24: return pixels * 3;
    }
    return 0;
}

// When an option that may be repeated appears twice, the later value wins; sources and rates are
// the exceptions and are refused.
ProducerCommandLine ParseProducerCommandLine(const std::vector<std::string>& args) {
    ProducerCommandLine result;
    ProducerOptions& o = result.options;
    int sources = 0;
    bool rateGiven = false;
    bool inputFormatGiven = false;
    // Returns a copy of the result, which still holds the options read so far; they mean nothing
    // while ok is false.
    auto fail = [&](const std::string& message) {
        result.ok = false;
        result.error = message;
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and moves i past it, whatever it looks like: "--file --loop"
        // names a file called "--loop". The reference arg stays on the option itself, so messages
        // still name it afterwards.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // Help ends the parse at once and skips the combination checks, but a mistake earlier on
        // the line is reported first.
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            o.help = true;
            result.ok = true;
            return result;
        } else if (arg == "--pattern") {
            // Sources are counted rather than flagged, so giving the same one twice is refused
            // after the loop as well.
            o.source = ProducerSource::Pattern;
            ++sources;
        } else if (arg == "--stdin") {
            o.source = ProducerSource::Stdin;
            ++sources;
        } else if (arg == "--file" || arg == "--png") {
            if (!value(v) || v.empty()) return fail(arg + " needs a file name");
            o.source = arg == "--file" ? ProducerSource::File : ProducerSource::Png;
            o.path = v;
            ++sources;
        } else if (arg == "--loop") {
            o.loop = true;
        } else if (arg == "--input-format") {
            // When the value is missing, v is empty and the message leaves out the "(not ...)"
            // part.
            if (!value(v) || !ParseInputFormat(v, o.inputFormat))
                return fail("--input-format needs one of nv12, i420, bgra, bgr24" +
                            (v.empty() ? std::string() : " (not " + v + ")"));
            inputFormatGiven = true;
        } else if (arg == "--size") {
            if (!value(v)) return fail("--size needs a size such as 1280x720");
            if (!ParseSize(v, o.width, o.height))
                return fail("--size " + v + ": expected WIDTHxHEIGHT, such as 1280x720");
            // The shortest valid interval is passed only to satisfy the check, so the outcome
            // depends on the two sides alone.
            if (vcam_feed_check_format(o.width, o.height, VCAM_MIN_FRAME_INTERVAL) != VCAM_FEED_OK)
                return fail("--size " + v + ": width and height must be even and between 2 and " +
                            std::to_string(VCAM_FEED_MAX_SIDE));
            o.sizeGiven = true;
        } else if (arg == "--fps") {
            double fps = 0;
            if (!value(v) || !ParsePositiveReal(v, fps))
                return fail("--fps needs a rate above 0, such as 30 or 29.97");
            // Rounds to the nearest 100 ns unit: 30 gives 333333 and 29.97 gives 333667. The range
            // is tested while the value is still a double, since a tiny rate would give an
            // interval too large for the cast to int64.
            const double interval = std::floor(1e7 / fps + 0.5);
            if (interval < kMinProducerInterval || interval > kMaxProducerInterval)
                return fail("--fps " + v + ": the rate must be between 0.1 and 1000");
            o.interval = static_cast<std::int64_t>(interval);
            // Both rate options share this flag, so a second rate is refused even if it repeats
            // the first.
            if (rateGiven) return fail("give the rate once: --fps or --interval");
            rateGiven = true;
        } else if (arg == "--interval") {
            std::uint64_t interval = 0;
            if (!value(v) || !ParseUnsigned(v, interval))
                return fail("--interval needs a frame interval in 100 ns units, such as 333333");
            // Compared as unsigned before the cast, so a value above the signed range cannot slip
            // through as a negative one.
            if (interval < static_cast<std::uint64_t>(kMinProducerInterval) ||
                interval > static_cast<std::uint64_t>(kMaxProducerInterval))
                return fail("--interval " + v + ": the interval must be " + RangeOfInterval());
            o.interval = static_cast<std::int64_t>(interval);
            if (rateGiven) return fail("give the rate once: --fps or --interval");
            rateGiven = true;
        } else if (arg == "--frames" || arg == "--freeze-after") {
            std::uint64_t n = 0;
            // Zero is refused here, so Publish has at least one frame to send before either count
            // can match.
            if (!value(v) || !ParseUnsigned(v, n) || n == 0)
                return fail(arg + " needs a frame count above 0");
            (arg == "--frames" ? o.frames : o.freezeAfter) = n;
        } else if (arg == "--seconds") {
            double s = 0;
            // The ceiling of 1e7 s, about 115 days, keeps the later conversion to clock ticks
            // small: at 10,000,000 ticks per second it is 1e14, far inside 64 bits.
            if (!value(v) || !ParsePositiveReal(v, s) || s > 1e7)
                return fail("--seconds needs a duration above 0, such as 5 or 0.5");
            o.seconds = s;
        } else if (arg == "--state") {
            std::int32_t s = 0;
            if (!value(v) || !ParseSigned32(v, s))
                return fail("--state needs a 32-bit number (2 running, 3 closed, others not ready)");
            o.state = s;
        } else if (arg == "--no-close") {
            // Applies to a run that reaches its end; Run still closes the feed after an
            // interruption.
            o.closeAtEnd = false;
        } else if (arg == "--quiet" || arg == "-q") {
            o.quiet = true;
        } else {
            return fail("unknown option " + arg + " (see --help)");
        }
    }

    // These checks follow the loop because options come in any order: --loop may stand before its
    // --file, and --size after it.
    if (sources > 1) return fail("give one source: --pattern, --file, --stdin or --png");
    const bool raw = o.source == ProducerSource::File || o.source == ProducerSource::Stdin;
    // Also covers --loop without any source, since the default is the test pattern.
    if (o.loop && o.source != ProducerSource::File) return fail("--loop goes with --file");
    if (inputFormatGiven && !raw) return fail("--input-format goes with --file or --stdin");
    // Raw frames carry no size: a guessed one would cut the input into garbled pictures.
    if (raw && !o.sizeGiven)
        return fail(std::string(o.source == ProducerSource::File ? "--file" : "--stdin") +
                    " needs --size, the size of the raw frames (such as --size 1280x720): they do not "
                    "carry one");
    if (o.frames && o.freezeAfter)
        return fail("--frames and --freeze-after do not go together: a frozen producer publishes no "
                    "further frames");
    result.ok = true;
    return result;
}

// The defaults, limits, exit codes and feed name are written out by hand, so a change to
// ProducerOptions, ProducerExit or the interval limits needs the same change here. Run prints the
// text with fputs, so a percent sign in it would need no escaping.
std::string ProducerUsage() {
    return
        "Usage: vcam-producer [SOURCE] [OPTIONS]\n"
        "Publishes frames in the feed \"ParvolkCloudVirtualCamera\", the picture of the\n"
        "virtual camera VostrelanVirtualCamera.\n"
        "\n"
        "Source (one; the test pattern when none is given):\n"
        "  --pattern          a test pattern that changes every frame and shows its frame number\n"
        "  --file FILE        raw frames of --size, one after another (ffmpeg -f rawvideo); ends\n"
        "                     at the end of the file unless --loop\n"
        "  --loop             with --file: start the file over at its end\n"
        "  --stdin            raw frames of --size from standard input, for example\n"
        "                       ffmpeg -i clip.mp4 -f rawvideo -pix_fmt bgra -s 1280x720 - |\n"
        "                       vcam-producer --stdin --size 1280x720 --input-format bgra\n"
        "  --input-format F   with --file or --stdin: the frames' layout, by ffmpeg's -pix_fmt\n"
        "                     names: nv12 (the default), i420 (also yuv420p), bgra (B, G, R, A\n"
        "                     bytes; also BGRX), bgr24; RGB becomes BT.601 limited-range NV12\n"
        "  --png FILE         a still PNG picture (at most 4096x4096), published again at every\n"
        "                     frame; scaled to --size when given, else at its own size (an odd\n"
        "                     width or height loses its last column or row)\n"
        "\n"
        "Format:\n"
        "  --size WxH         frame size, even, 2 to 16384 each (default 1920x1080); --file and\n"
        "                     --stdin need it\n"
        "  --fps RATE         frames per second, 0.1 to 1000 (default 30)\n"
        "  --interval T       frame interval in 100 ns units instead of --fps (default 333333)\n"
        "\n"
        "Running and ending:\n"
        "  --frames N         end after N frames\n"
        "  --seconds S        end after S seconds (a decimal)\n"
        "  --freeze-after N   publish N frames, then stop publishing but leave the feed running,\n"
        "                     like a producer that hangs (until --seconds or Ctrl-C)\n"
        "  --state N          publish state N instead of 2 (running); 3 is closed, other values\n"
        "                     mean not ready to the camera\n"
        "  --no-close         at the end, exit without marking the feed closed (state 3)\n"
        "  --quiet            no progress lines on standard error\n"
        "  --help             this text\n"
        "\n"
        "Without --frames or --seconds the producer runs until its input ends or Ctrl-C; at the\n"
        "end, and on Ctrl-C, it marks the feed closed so cameras show their placeholder at once.\n"
        "\n"
        "Exit codes:\n"
        "  0    ran to its end (frame count, time limit or end of input)\n"
        "  1    unexpected failure of the system while running\n"
        "  2    wrong command line (nothing published)\n"
        "  3    the source cannot be opened or read, or holds no complete frame\n"
        "  4    the feed cannot be had: another producer owns it (one run as\n"
        "       administrator or by another user counts too), a reader holds an older,\n"
        "       smaller one, or another process holds the feed's name\n"
        "  130  stopped by Ctrl-C, Ctrl-Break or closing the console (feed closed)\n";
}
