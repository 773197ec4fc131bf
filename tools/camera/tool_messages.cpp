#include "tools/camera/tool_messages.h"

#include <cstdio>

namespace ToolMessages {
namespace {
bool g_quiet = false;
}  // namespace

void KeepQuiet() { g_quiet = true; }

int Fail(int code, const std::string& message) {
    if (!g_quiet) std::fprintf(stderr, "vcam-camera: %s\n", message.c_str());
    return code;
}

void Say(const std::string& line) {
    if (!g_quiet) std::printf("vcam-camera: %s\n", line.c_str());
}

}  // namespace ToolMessages
