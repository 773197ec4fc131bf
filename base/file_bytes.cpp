/*
 * Opens a file once and takes the caller's check, the size and the contents from that one handle,
 * in that order, each failing step returning early with its own result while the handle closes
 * itself.
 */
#include "base/file_bytes.h"

#include <algorithm>

#include "base/unique_handle.h"

namespace Base {

FileRead ReadFileBytes(const wchar_t* path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                       std::uint64_t& fileBytes) {
    return ReadFileBytes(path, maxBytes, bytes, fileBytes, nullptr);
}

FileRead ReadFileBytes(const wchar_t* path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                       std::uint64_t& fileBytes, const std::function<bool(HANDLE file)>& accept) {
    fileBytes = 0;
    bytes.clear();
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                              : FileRead::Unreadable;
    }
    if (accept && !accept(file.Get())) return FileRead::Refused;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return FileRead::Unreadable;
    fileBytes = std::uint64_t(size.QuadPart);
    // Tested before the resize, so an oversized file costs no allocation; fileBytes still tells
    // the caller its size.
    if (fileBytes > maxBytes) return FileRead::TooLarge;
    bytes.resize(std::size_t(fileBytes));
    std::size_t done = 0;
    // An empty file skips the loop and counts as Read; bytes appended after the size query are not
    // read.
    while (done < bytes.size()) {
        // At most 16 MiB per call keeps the count within a DWORD: 40 MiB takes 16, 16 and 8.
        const DWORD ask = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file.Get(), bytes.data() + done, ask, &got, nullptr) || got == 0) {
            bytes.clear();
            return FileRead::Unreadable;  // shortened while read, or an I/O error
        }
        done += got;
    }
    return FileRead::Read;
}

}  // namespace Base
