// The command line of vcam-producer, parsed into what to publish and for how long, and the
// exit codes the program ends with. Pure logic: no platform headers.
#ifndef VCAM_TOOLS_PRODUCER_OPTIONS_H
#define VCAM_TOOLS_PRODUCER_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/vcam_feed_format.h"

// Exit codes of vcam-producer.
enum ProducerExit : int {
    kExitDone = 0,         // ran to its end: frame count, time limit or end of input (or --help)
    kExitFailure = 1,      // an unexpected failure of the system while running
    kExitUsage = 2,        // the command line is wrong; nothing was published
    kExitInput = 3,        // the source cannot be opened or read, or holds no complete frame
    kExitFeed = 4,        // the feed cannot be had (another producer owns it, ...)
    kExitInterrupted = 130 // stopped by Ctrl-C, Ctrl-Break or closing the console; feed closed
};

enum class ProducerSource { Pattern, File, Stdin, Png };

// The pixel layout of raw frames from a file or standard input (--input-format), by ffmpeg's
// -pix_fmt names: nv12, i420 (ffmpeg's yuv420p), bgra (B, G, R, A bytes; also BGRX), bgr24.
enum class InputFormat { Nv12, I420, Bgra, Bgr24 };

// The layout's name for the user: NV12, I420, BGRA, BGR24.
const char* InputFormatName(InputFormat format);

// Bytes of one raw input frame of width x height in that layout; 0 for a size of 0 or below.
std::size_t InputFrameBytes(InputFormat format, std::int32_t width, std::int32_t height);

struct ProducerOptions {
    ProducerSource source = ProducerSource::Pattern;
    std::string path;                 // --file or --png, UTF-8
    bool loop = false;                // --loop: start the file over at its end
    InputFormat inputFormat = InputFormat::Nv12;  // --input-format, of --file and --stdin
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    bool sizeGiven = false;           // --size was given (a picture keeps its own size otherwise)
    std::int64_t interval = 333333;   // frame interval, 100 ns units
    std::optional<std::uint64_t> frames;       // --frames N
    std::optional<double> seconds;             // --seconds S
    std::optional<std::uint64_t> freezeAfter;  // --freeze-after N
    std::optional<std::int32_t> state;         // --state N
    bool closeAtEnd = true;           // false with --no-close
    bool quiet = false;
    bool help = false;
};

struct ProducerCommandLine {
    bool ok = false;
    ProducerOptions options;
    std::string error;  // for the user, when !ok
};

// Frame intervals the tool accepts, in 100 ns units: 1000 fps down to one frame every 10 s.
constexpr std::int64_t kMinProducerInterval = VCAM_MIN_FRAME_INTERVAL;
constexpr std::int64_t kMaxProducerInterval = VCAM_MAX_FRAME_INTERVAL;

// Parses the arguments after the program name.
ProducerCommandLine ParseProducerCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string ProducerUsage();

#endif
