// A producer of the tests' own, for the ownership of the feed across processes.
//   feed_contender race NAME HOLD_MS
//     Releases the named semaphore NAME.ready once, waits for the named event NAME.go, then asks
//     vcam_feed for a 64 x 32 feed. Having got it, it publishes nothing for HOLD_MS (a slow first
//     producer) and closes it. Exit code 0: it got the feed; 4: busy; 1: any other result.
//   feed_contender midframe NAME
//     Publishes frames 1, 2 and 3 (each filled with its number) into a 64 x 32 feed, writes the
//     top half of frame 4, sets the named event NAME.ready and waits there to be killed, as a
//     producer that dies while writing a frame.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/vcam_feed.h"
#include "tests/tools/feed_contender.h"

namespace {

int Race(const std::wstring& name, DWORD holdMs) {
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, (name + kContenderReadySuffix).c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (name + kContenderGoSuffix).c_str());
    if (!ready || !go) return 1;
    ReleaseSemaphore(ready, 1, nullptr);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 1;
    VcamFeed* feed = nullptr;
    const int created = vcam_feed_create(kContenderWidth, kContenderHeight, 333333, &feed);
    if (created == VCAM_FEED_ERROR_BUSY) return kContenderBusy;
    if (created != VCAM_FEED_OK) return 1;
    Sleep(holdMs);
    vcam_feed_close(feed);
    return kContenderOwned;
}

int MidFrame(const std::wstring& name) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + kContenderReadySuffix).c_str());
    if (!ready) return 1;
    VcamFeed* feed = nullptr;
    if (vcam_feed_create(kContenderWidth, kContenderHeight, 333333, &feed) != VCAM_FEED_OK) return 1;
    const size_t bytes = vcam_feed_frame_bytes(feed);
    for (int frame = 1; frame <= 3; ++frame) {
        std::memset(vcam_feed_frame_buffer(feed), frame, bytes);
        vcam_feed_publish_buffer(feed);
    }
    std::memset(vcam_feed_frame_buffer(feed), 4, bytes / 2);
    SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"race") == 0) return Race(argv[2], std::wcstoul(argv[3], nullptr, 10));
    if (argc == 3 && std::wcscmp(argv[1], L"midframe") == 0) return MidFrame(argv[2]);
    return 2;
}
