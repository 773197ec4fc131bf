// Decoding the still picture of --png into one NV12 frame (GDI+ flat API).
#ifndef VCAM_TOOLS_STILL_PICTURE_H
#define VCAM_TOOLS_STILL_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/producer/producer_options.h"

// Decodes options.path. With --size the picture is scaled to that size (bicubic); otherwise
// options.width and options.height become its size, rounded down to even. Gives false with a
// message for the user when the file cannot be decoded or its size cannot be published.
bool LoadStillPicture(ProducerOptions& options, std::vector<std::uint8_t>& nv12, std::string& error);

#endif
