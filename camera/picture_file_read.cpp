#include "camera/picture_file_read.h"

PictureFileRead ReadPictureFile(const wchar_t* path) {
    PictureFileRead file;
    std::uint64_t fileBytes = 0;
    file.read = Base::ReadFileBytes(path, kMaxPictureFileBytes, file.bytes, fileBytes);
    if (file.read == Base::FileRead::Read || file.read == Base::FileRead::TooLarge)
        file.check = CheckPictureHeader(file.bytes.data(), file.bytes.size(), fileBytes);
    if (!file.Usable()) file.bytes = std::vector<std::uint8_t>();
    return file;
}

std::string DescribePictureFileRead(const PictureFileRead& file) {
    switch (file.read) {
        case Base::FileRead::Missing: return "there is no such file";
        case Base::FileRead::Unreadable:
        case Base::FileRead::Refused: return "the file cannot be read";
        case Base::FileRead::Read:
        case Base::FileRead::TooLarge: break;
    }
    return DescribePictureFileCheck(file.check);
}
