#include "camera/module_paths.h"

namespace {
constexpr std::wstring_view kProducerExecutableNames[] = {L"parvolk-qt-demo.exe", L"vostrelan.exe"};
}

bool IsProducerHostPath(std::wstring_view executablePath) {
    for (const std::wstring_view name : kProducerExecutableNames) {
        if (executablePath.find(name) != std::wstring_view::npos) {
            return true;
        }
    }
    return false;
}

std::wstring DirectoryOfModulePath(std::wstring_view modulePath) {
    std::size_t separator = modulePath.rfind(L'\\');
    if (separator == std::wstring_view::npos) {
        separator = modulePath.rfind(L'/');
    }
    if (separator == std::wstring_view::npos) {
        return std::wstring(modulePath);
    }
    return std::wstring(modulePath.substr(0, separator));
}
