// Reads the version resource of every shipped binary the way Explorer's file properties do
// (GetFileVersionInfoW, VerQueryValueW) and checks it against the project version.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An unset variable gives an empty list. The per-file test then loops over nothing and passes, so
// it is the camera DLL test that fails and reveals the missing list.
std::vector<std::string> ShippedBinaries() {
    std::vector<std::string> files;
    const char* list = std::getenv("VCAM_SHIPPED_BINARIES");
    if (!list) return files;
    std::string rest(list);
    // Each pass takes the text before the first bar and erases it with the bar: for "a.dll|b.exe",
    // bar is 5, "a.dll" is stored and six characters go, leaving "b.exe" for the line after the
    // loop. Adjacent bars yield an empty entry; a trailing bar adds none.
    for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1)) {
        files.push_back(rest.substr(0, bar));
    }
    if (!rest.empty()) files.push_back(rest);
    return files;
}

// Widens each char by value without a code page, so the result matches the original text only for
// ASCII.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring BaseName(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The size check comes first because the subtraction would wrap for a shorter s. The comparison is
// case-sensitive.
bool EndsWith(const std::wstring& s, const std::wstring& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) return;
        data_.resize(size);
        // A failed read empties the buffer, so Present() answers false just as it does when there
        // is no resource.
        if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool Present() const { return !data_.empty(); }

    // The result points into data_, so it must not outlive this object. Call it only after
    // Present() has returned true.
    const VS_FIXEDFILEINFO* Fixed() const {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // The first (language, code page) pair of the translation table, as Explorer picks it.
    bool Translation(WORD* language, WORD* code_page) const {
        void* value = nullptr;
        UINT length = 0;
        // Four bytes hold one pair of WORDs; the outputs stay untouched on failure.
        if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
            return false;
        }
        const WORD* pair = static_cast<const WORD*>(value);
        *language = pair[0];
        *code_page = pair[1];
        return true;
    }

    std::wstring String(WORD language, WORD code_page, const wchar_t* name) const {
        wchar_t key[128];
        wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\%s", language, code_page, name);
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), key, &value, &length) || length == 0) return L"<absent>";
        return std::wstring(static_cast<const wchar_t*>(value));
    }

private:
    std::vector<BYTE> data_;
};

TEST(VersionResource, TheCameraDllIsAmongTheInspectedFiles) {
    bool found = false;
    for (const std::string& file : ShippedBinaries()) found |= EndsWith(Widen(file), L"VostrelanVirtualCamera.dll");
    EXPECT_TRUE(found) << "VCAM_SHIPPED_BINARIES must name the camera DLL";
}

TEST(VersionResource, EveryShippedBinaryCarriesTheProjectVersion) {
    const std::wstring version = Widen(VCAM_EXPECTED_VERSION);
    for (const std::string& file : ShippedBinaries()) {
        SCOPED_TRACE(file);
        const std::wstring path = Widen(file);
        const VersionInfo info(path);
        // A failed ASSERT ends the whole test, so later files go unchecked; the queries below need
        // a loaded block.
        ASSERT_TRUE(info.Present()) << "no version resource (error " << GetLastError() << ")";

        const VS_FIXEDFILEINFO* fixed = info.Fixed();
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // MAKELONG takes the low word first, so version 1.2 becomes 0x00010002.
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(VCAM_EXPECTED_MINOR, VCAM_EXPECTED_MAJOR)));
        // The patch sits in the high word above a fourth part of zero: patch 3 gives 0x00030000.
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(MAKELONG(0, VCAM_EXPECTED_PATCH)));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
        EXPECT_EQ(fixed->dwFileType, DWORD(EndsWith(path, L".dll") ? VFT_DLL : VFT_APP));
        // A flag bit counts only where the mask declares it valid.
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask & VS_FF_DEBUG, 0u);

        WORD language = 0, code_page = 0;
        ASSERT_TRUE(info.Translation(&language, &code_page));
        EXPECT_EQ(language, 0x0409);  // English (United States)
        EXPECT_EQ(code_page, 1200);   // UTF-16

        EXPECT_EQ(info.String(language, code_page, L"ProductName"), L"VostrelanVirtualCamera");
        EXPECT_EQ(info.String(language, code_page, L"ProductVersion"), version);
        EXPECT_EQ(info.String(language, code_page, L"FileVersion"), version);
        // Renaming a binary without updating its resource fails here.
        EXPECT_EQ(info.String(language, code_page, L"OriginalFilename"), BaseName(path));
        EXPECT_EQ(info.String(language, code_page, L"CompanyName"), L"The VostrelanVirtualCamera developers");
        EXPECT_NE(info.String(language, code_page, L"LegalCopyright")
                      .find(L"Copyright (c) 2026 The VostrelanVirtualCamera developers"),
                  std::wstring::npos);
        const std::wstring description = info.String(language, code_page, L"FileDescription");
        // The absent marker is itself non-empty, so the emptiness check alone would let a missing
        // description pass.
        EXPECT_NE(description, L"<absent>");
        EXPECT_FALSE(description.empty());
    }
}

}  // namespace
