// A whole file read into memory, up to a bound. Pictures are decoded from the bytes that were
// checked, never by opening the file a second time (which could then hold something else).
#ifndef VCAM_BASE_FILE_BYTES_H
#define VCAM_BASE_FILE_BYTES_H

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Base {

enum class FileRead {
    Read,      // bytes holds the whole file
    Missing,   // no such file (or folder)
    Unreadable,  // it exists, but could not be opened or read whole (access, sharing, I/O error)
    TooLarge,  // larger than the bound: nothing was read
    Refused,   // the caller's look at the open file refused it: nothing was read
};

// Reads the file at path into bytes when it holds at most maxBytes bytes; its size is written to
// fileBytes whenever it could be had. Other readers and writers are not locked out (an editor may
// hold the file). Throws std::bad_alloc.
FileRead ReadFileBytes(const wchar_t* path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                       std::uint64_t& fileBytes);

// The same, after `accept` has looked at the open file (its handle has GENERIC_READ, READ_CONTROL
// among it: its security can be read) and said yes; Refused, with nothing read, when it says no.
// What is read is what was accepted: the file is not opened a second time.
FileRead ReadFileBytes(const wchar_t* path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                       std::uint64_t& fileBytes, const std::function<bool(HANDLE file)>& accept);

}  // namespace Base

#endif
