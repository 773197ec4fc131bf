// The placeholder picture under Wine's GDI+: decoding real PNG files (made here with GDI+'s own PNG
// encoder), files that are missing or not pictures, the real picture beside this program, and
// several threads loading it at once.
#include "camera/placeholder.h"

#include <objidl.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camera/picture_file_read.h"
#include "kernels/bgr_to_nv12.h"

namespace {

namespace gp = Gdiplus::DllExports;

// GDI+'s built-in PNG encoder.
const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, length);
    return p.substr(0, p.rfind(L'\\') + 1);
}

// A fresh directory for this run's files, removed with them at the end.
class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir_ = std::wstring(temp) + L"vcam_placeholder_test_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(gdiplus_);
        for (const std::wstring& f : files_) DeleteFileW(f.c_str());
        RemoveDirectoryW(dir_.c_str());
    }

    std::wstring Path(const wchar_t* name) {
        files_.push_back(dir_ + name);
        return files_.back();
    }

    // Saves width x height pixels, packed blue-green-red rows, as a 24-bit PNG.
    std::wstring SavePng(const wchar_t* name, int width, int height, const std::vector<std::uint8_t>& packed) {
        const int stride = (width * 3 + 3) & ~3;
        std::vector<std::uint8_t> rows(std::size_t(stride) * height, 0);
        for (int y = 0; y < height; ++y)
            std::copy_n(&packed[std::size_t(y) * width * 3], width * 3, &rows[std::size_t(y) * stride]);
        Gdiplus::GpBitmap* bitmap = nullptr;
        EXPECT_EQ(gp::GdipCreateBitmapFromScan0(width, height, stride, PixelFormat24bppRGB, rows.data(), &bitmap),
                  Gdiplus::Ok);
        const std::wstring path = Path(name);
        EXPECT_EQ(gp::GdipSaveImageToFile(bitmap, path.c_str(), &kPngEncoder, nullptr), Gdiplus::Ok);
        gp::GdipDisposeImage(bitmap);
        return path;
    }

    std::wstring SaveBytes(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = Path(name);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        CloseHandle(file);
        return path;
    }

    std::wstring dir_;
    std::vector<std::wstring> files_;
    ULONG_PTR gdiplus_ = 0;
};

std::vector<std::uint8_t> RandomPixels(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bgr(std::size_t(width) * height * 3);
    for (auto& b : bgr) b = std::uint8_t(random());
    return bgr;
}

TEST_F(PictureFiles, DecodedPngsConvertExactlyAtEverySize) {
    // Widths 3, 5 and 7 give 24-bit rows padded to the next multiple of four bytes.
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 4}, {7, 5}, {64, 36}, {101, 3}};
    unsigned seed = 1;
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
        const auto pixels = RandomPixels(s.width, s.height, seed++);
        const std::wstring path = SavePng((L"pic" + std::to_wstring(seed) + L".png").c_str(), s.width, s.height, pixels);
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(ConvertBgrToNv12(pixels.data(), s.width * 3, s.width, s.height, expected));

        PlaceholderPicture picture;
        ASSERT_TRUE(DecodePlaceholderFile(path.c_str(), picture));
        EXPECT_EQ(picture.width, std::uint32_t(s.width));
        EXPECT_EQ(picture.height, std::uint32_t(s.height));
        EXPECT_EQ(picture.nv12, expected);
    }
}

TEST_F(PictureFiles, AWhitePictureGivesLimitedRangeWhite) {
    const std::wstring path = SavePng(L"white.png", 6, 4, std::vector<std::uint8_t>(6 * 4 * 3, 255));
    PlaceholderPicture picture;
    ASSERT_TRUE(DecodePlaceholderFile(path.c_str(), picture));
    ASSERT_EQ(picture.nv12.size(), 36u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(picture.nv12[i], 235) << i;
    for (int i = 24; i < 36; ++i) EXPECT_EQ(picture.nv12[i], 128) << i;
}

TEST_F(PictureFiles, MissingEmptyAndGarbageFilesFailToLoad) {
    std::string garbage(4096, '\0');
    std::mt19937 random(3);
    for (char& c : garbage) c = char(random());
    // A PNG signature followed by nonsense: the decoder recognises the format, then fails.
    const std::string truncatedPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + garbage.substr(0, 20);
    const std::wstring paths[] = {
        Path(L"missing.png"),
        SaveBytes(L"empty.png", ""),
        SaveBytes(L"garbage.png", garbage),
        SaveBytes(L"truncated.png", truncatedPng),
        dir_,  // a directory
    };
    for (const std::wstring& path : paths) {
        PlaceholderPicture picture;
        EXPECT_FALSE(DecodePlaceholderFile(path.c_str(), picture)) << std::string(path.begin(), path.end());
    }
}

// Files whose header asks for more than the camera shows are refused before GDI+ decodes them: a
// real picture one column too wide, a header that asks for 30000 x 30000 (whose decoding would
// take gigabytes inside the host), and a file larger than any usable PNG.
TEST_F(PictureFiles, OversizedPicturesAreRefusedBeforeDecoding) {
    const int wide = int(kMaxPictureSide) + 4;
    const std::wstring tooWide = SavePng(L"too-wide.png", wide, 2, RandomPixels(wide, 2, 9));
    const std::wstring widest = SavePng(L"widest.png", int(kMaxPictureSide), 2, RandomPixels(int(kMaxPictureSide), 2, 8));

    std::string bomb("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x02\0\0\0", 29);
    bomb += std::string(64, '\0');  // never read: the header alone refuses it
    const std::wstring bombPath = SaveBytes(L"bomb.png", bomb);

    const std::wstring huge = Path(L"huge.png");
    HANDLE file = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bomb.data(), DWORD(bomb.size()), &written, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(kMaxPictureFileBytes) + 1;
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);

    PROCESS_MEMORY_COUNTERS before = {};
    before.cb = sizeof before;
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    const struct {
        const std::wstring& path;
        const char* said;
    } refused[] = {
        {tooWide, "the picture is 4100x2; at most 4096x4096 is shown"},
        {bombPath, "the picture is 30000x30000; at most 4096x4096 is shown"},
        {huge, "the file is larger than 80 MiB"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.said);
        PlaceholderPicture picture;
        EXPECT_FALSE(DecodePlaceholderFile(r.path.c_str(), picture));
        EXPECT_EQ(DescribePictureFileRead(ReadPictureFile(r.path.c_str())), r.said);
    }
    PROCESS_MEMORY_COUNTERS after = {};
    after.cb = sizeof after;
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    // Nothing the size of a decoded 30000 x 30000 picture (2.5 GiB) was ever allocated.
    EXPECT_LT(after.PeakPagefileUsage - before.PeakPagefileUsage, SIZE_T(256) << 20);

    PlaceholderPicture picture;
    EXPECT_TRUE(DecodePlaceholderFile(widest.c_str(), picture));
    EXPECT_EQ(picture.width, kMaxPictureSide);
}

TEST(PlaceholderPath, IsTheModulesDirectoryPlusTheFileName) {
    const std::wstring path = PlaceholderPathBesideModule(GetModuleHandleW(L"kernel32.dll"));
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(_wcsicmp(path.c_str(), (std::wstring(system) + L"\\" + kPlaceholderFileName).c_str()), 0);
}

// Loading the real picture beside this program (copied there by the build), from many threads at
// once: every load succeeds and all see the same frame.
TEST(PlaceholderImage, LoadsThePictureBesideTheModuleOnceForAllThreads) {
    ASSERT_NE(GetFileAttributesW((ProgramDirectory() + kPlaceholderFileName).c_str()), INVALID_FILE_ATTRIBUTES);
    constexpr int kThreads = 8;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Result {
        bool loaded = false, sized = false;
        const std::uint8_t* frame = nullptr;
        std::uint32_t width = 0, height = 0;
    } results[kThreads];
    std::vector<std::thread> threads;
    for (Result& r : results)
        threads.emplace_back([&r, go] {
            WaitForSingleObject(go, INFINITE);
            r.loaded = LoadPlaceholderImage();
            r.frame = PlaceholderFrame();
            r.sized = PlaceholderSize(r.width, r.height);
        });
    SetEvent(go);
    for (auto& t : threads) t.join();
    CloseHandle(go);

    for (const Result& r : results) {
        EXPECT_TRUE(r.loaded);
        EXPECT_TRUE(r.sized);
        EXPECT_EQ(r.frame, results[0].frame);
        EXPECT_EQ(r.width, 1920u);
        EXPECT_EQ(r.height, 1080u);
    }
    ASSERT_NE(results[0].frame, nullptr);
    // The card's flat background, #27303a, at the top left corner: luma and the first chroma pair.
    const std::uint8_t* frame = results[0].frame;
    EXPECT_EQ(frame[0], ((66 * 0x27 + 129 * 0x30 + 25 * 0x3a + 128) >> 8) + 16);
    EXPECT_EQ(frame[1920 * 1080], ((-38 * 0x27 - 74 * 0x30 + 112 * 0x3a + 128) >> 8) + 128);
    EXPECT_EQ(frame[1920 * 1080 + 1], ((112 * 0x27 - 94 * 0x30 - 18 * 0x3a + 128) >> 8) + 128);

    // A later load keeps the same frame.
    EXPECT_TRUE(LoadPlaceholderImage());
    EXPECT_EQ(PlaceholderFrame(), frame);
}

}  // namespace
