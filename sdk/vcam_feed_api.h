/*
 * How the feeding library's calls are declared, in the static library and in vcam_feed.dll alike.
 *
 * VCAM_FEED_CALL: every call is __cdecl on both architectures. On x64 Windows has one convention
 * and the mark changes nothing; on x86 it keeps the calls right for a program compiled with
 * another default (MSVC's /Gz, gcc's -mrtd) and tells a binding which convention to use (ctypes:
 * CDLL; P/Invoke: CallingConvention.Cdecl).
 *
 * VCAM_FEED_API: marks the calls vcam_feed.dll exports (its .def file names exactly these). A
 * program that links the DLL through an import library defines VCAM_FEED_DLL before including the
 * headers (the CMake target VostrelanVcam::FeedDll does it), so that calls go straight through
 * the import table. The calls without the mark (the layout arithmetic of vcam_feed_layout.h for
 * producers that write the feed themselves) are in the static libraries only.
 *
 * The DLL's interface stays as it is within a major version: calls only come, none changes or
 * goes; they take and give only C types of a fixed meaning (no structure whose layout could
 * change), and a feed is an opaque handle, so that the library can hold more behind it without a
 * caller noticing. A program that needs a call of a later version than the oldest DLL it runs
 * with asks vcam_feed_version() first (vcam_feed.h).
 */
#ifndef VCAM_FEED_API_H
#define VCAM_FEED_API_H

#include <stdint.h>

#if defined(_WIN32)
#define VCAM_FEED_CALL __cdecl
#else
#define VCAM_FEED_CALL
#endif

#if defined(_WIN32) && defined(VCAM_FEED_DLL)
#define VCAM_FEED_API __declspec(dllimport)
#else
#define VCAM_FEED_API
#endif

/* A version as vcam_feed_version() gives it: (major << 16) | (minor << 8) | patch. */
#define VCAM_FEED_VERSION_NUMBER(major, minor, patch) \
    ((((uint32_t)(major) & 0xFFu) << 16) | (((uint32_t)(minor) & 0xFFu) << 8) | ((uint32_t)(patch) & 0xFFu))

#endif
