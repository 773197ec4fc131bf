#pragma once

#include <string>

// What vcam-camera says, each line prefixed with the tool's name: failures on standard error,
// progress on standard output. The sign-in step runs without a console and keeps quiet.
namespace ToolMessages {

void KeepQuiet();

// Prints the failure and gives back its exit code, so that a caller can `return Fail(...)`.
int Fail(int code, const std::string& message);

void Say(const std::string& line);

}  // namespace ToolMessages
