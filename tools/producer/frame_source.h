// Where the producer's frames come from: the test pattern, raw NV12 from a file or standard
// input, or a still picture. Each source writes whole NV12 frames straight into the slot that
// will be published next.
#ifndef VCAM_TOOLS_FRAME_SOURCE_H
#define VCAM_TOOLS_FRAME_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/producer/producer_options.h"

enum class FillResult {
    Frame,  // a complete frame was written
    End,    // the input has ended; nothing was written
    Error,  // the input cannot be read; the message says why
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Writes frame number `index` (0 for the first) of width x height into nv12.
    virtual FillResult Fill(std::uint8_t* nv12, std::uint64_t index) = 0;
    // What went wrong, for the user, after Error (or a warning after End, else empty).
    const std::string& Message() const { return message_; }

protected:
    std::string message_;
};

// Opens the source that the options name. For a picture without --size, width and height become
// the picture's own (even) size. Gives null with a message for the user when it cannot be opened.
std::unique_ptr<FrameSource> OpenFrameSource(ProducerOptions& options, std::string& error);

#endif
