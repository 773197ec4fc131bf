/*
 * Finds a module from an address inside it, reads its file name with growing buffers, and cuts
 * that at the last backslash for the folder.
 */
#include "base/module_path.h"

namespace Base {

HMODULE ThisModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ThisModule), &module))
        return nullptr;
    return module;
}

std::wstring ModuleFileName(HMODULE module) {
    constexpr std::size_t kLongestPath = 32768;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], DWORD(path.size()));
        if (length == 0) return {};
        // A name cut to the buffer fills it (older systems leave it without a terminator).
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Sizes double from 260 to 33280, the first past the limit; a name still cut there gives
        // an empty string.
        if (path.size() >= kLongestPath) return {};
        path.resize(path.size() * 2);
    }
}

std::wstring ModuleFolder(HMODULE module) {
    std::wstring path = ModuleFileName(module);
    const std::size_t separator = path.rfind(L'\\');
    // An empty name from a failed lookup ends here too.
    if (separator == std::wstring::npos) return {};
    path.resize(separator);
    return path;
}

}  // namespace Base
