// A picture file read whole and checked (camera/picture_file.h) before any decoder sees it: the
// placeholder beside the DLL and a producer's still picture. Windows only.
#ifndef VCAM_CAMERA_PICTURE_FILE_READ_H
#define VCAM_CAMERA_PICTURE_FILE_READ_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_bytes.h"
#include "camera/picture_file.h"

struct PictureFileRead {
    Base::FileRead read = Base::FileRead::Missing;
    PictureFileCheck check;          // meaningful once the file was read (or found too large)
    std::vector<std::uint8_t> bytes;  // the whole file, only when Usable()

    bool Usable() const { return read == Base::FileRead::Read && check.verdict == PictureFileVerdict::Usable; }
};

// Reads the file at path, at most kMaxPictureFileBytes of it, and checks its header. Throws
// std::bad_alloc.
PictureFileRead ReadPictureFile(const wchar_t* path);

// Why the file cannot be used, or "usable (WxH)", for a person.
std::string DescribePictureFileRead(const PictureFileRead& file);

#endif
