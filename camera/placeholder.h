// The placeholder picture shown while no producer publishes frames: the file
// "vostrelan_virtual_camera_placeholder.png" in the directory of the module that holds this code
// (the camera DLL, not the host program), decoded with GDI+ and converted once into an NV12 frame of
// its own size (kernels/bgr_to_nv12.h gives the layout). Windows only.
//
// The decoded picture is process-wide and loaded at most once successfully: a load takes a lock,
// and once a picture has been loaded it is never rewritten or freed until the module unloads, so the
// pointer PlaceholderFrame gives stays valid and unchanged for every camera in the process. A load
// that fails (no file, a file that is not a PNG of at most 4096 x 4096 pixels by its header, a file
// GDI+ cannot decode) leaves nothing loaded, and the next load tries the file again. Replacing the
// file while a host runs therefore takes effect with the next host process.
#ifndef VCAM_CAMERA_PLACEHOLDER_H
#define VCAM_CAMERA_PLACEHOLDER_H

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "camera/placeholder_view.h"

// The picture's file name, in the directory of the camera's module.
constexpr wchar_t kPlaceholderFileName[] = L"vostrelan_virtual_camera_placeholder.png";

// Loads the placeholder beside this module unless one is loaded already; true when a picture is
// loaded. Safe to call from several threads at once.
bool LoadPlaceholderImage();

// The loaded NV12 frame, or null while none is loaded.
const std::uint8_t* PlaceholderFrame();

// The loaded picture's width and height: true and both written, or false with both left alone
// while none is loaded.
bool PlaceholderSize(std::uint32_t& width, std::uint32_t& height);

// Loads the placeholder as LoadPlaceholderImage does and gives a view of it; an empty view (null
// pixels) when none could be loaded. The view stays valid until the module unloads.
PlaceholderView LoadPlaceholderView();

// Building blocks of the load, for tests and tools.

struct PlaceholderPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> nv12;  // width * height * 3 / 2 bytes
};

// The placeholder's full path beside the given module's file; empty when the module's file name
// cannot be read or holds no backslash.
std::wstring PlaceholderPathBesideModule(HMODULE module);

// Decodes one picture file between its own GDI+ startup and shutdown and converts it into picture
// (its storage is reused when large enough). False when the file is missing, unreadable or not a
// usable PNG by its header (camera/picture_file.h: too large a file, too many pixels; checked before
// anything is decoded), when it cannot be decoded as the picture its header describes, or when its
// pixels cannot be locked; picture's contents are then unspecified.
bool DecodePlaceholderFile(const wchar_t* path, PlaceholderPicture& picture);

#endif
