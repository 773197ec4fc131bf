/*
 * Substring search over the whole path, so a folder bearing a listed name matches too; an empty
 * path never does.
 */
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
