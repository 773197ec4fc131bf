// A producer that breaks the feed's rules on purpose, for the camera's robustness tests.
//   hostile_producer CASE READY_EVENT
// Creates the feed for CASE, signals the named event READY_EVENT once its first header is
// written, then keeps rewriting it every few milliseconds until it is killed (or after a minute).
// Cases: valid, slots_beyond_mapping, size_beyond_mapping, negative_size, zero_size, huge_size,
// interval_zero, interval_negative, state_flipping, counter_jumping, header_too_small,
// resize_storm, offset_storm, stops_mid_frame, interval_tiny, file_backed, foreign_owner,
// huge_section, signal_storm, signal_without_publish. "valid" publishes 640 x 480 frames of luma kValidLuma. "stops_mid_frame" publishes valid frames until READY_EVENT + kFreezeEventSuffix is
// set, then writes the top half of the next frame in luma kTornLuma, sets READY_EVENT +
// kFrozenEventSuffix and waits there to be killed, as a producer that dies while writing a frame.
#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "sdk/vcam_feed_format.h"
#include "tests/robustness/hostile_cases.h"

namespace {

struct Header {
    uint32_t counter;
    int32_t state;
    uint32_t slots[VCAM_SLOT_COUNT];
    int32_t width, height;
    int64_t interval;
};

void Store32(uint8_t* view, int offset, uint32_t value) {
    // The camera may read while we write: each field is one aligned 32-bit store.
    reinterpret_cast<volatile uint32_t*>(view + offset)[0] = value;
}

void WriteHeader(uint8_t* view, DWORD mappingBytes, const Header& h) {
    if (mappingBytes < VCAM_HEADER_BYTES) {
        // Only what the mapping holds: counter and state, as far as they fit.
        if (mappingBytes >= 8) Store32(view, VCAM_OFFSET_WRITE_COUNTER, h.counter);
        if (mappingBytes >= 12) Store32(view, VCAM_OFFSET_STATE, static_cast<uint32_t>(h.state));
        return;
    }
    Store32(view, VCAM_OFFSET_SLOT0, h.slots[0]);
    Store32(view, VCAM_OFFSET_SLOT1, h.slots[1]);
    Store32(view, VCAM_OFFSET_SLOT2, h.slots[2]);
    Store32(view, VCAM_OFFSET_WIDTH, static_cast<uint32_t>(h.width));
    Store32(view, VCAM_OFFSET_HEIGHT, static_cast<uint32_t>(h.height));
    Store32(view, VCAM_OFFSET_FRAME_INTERVAL, static_cast<uint32_t>(h.interval));
    Store32(view, VCAM_OFFSET_FRAME_INTERVAL + 4, static_cast<uint32_t>(static_cast<uint64_t>(h.interval) >> 32));
    Store32(view, VCAM_OFFSET_STATE, static_cast<uint32_t>(h.state));
    Store32(view, VCAM_OFFSET_WRITE_COUNTER, h.counter);
}

// Slots packed behind the header for frames of w x h; the mapping's size for them.
DWORD PackedSlots(Header& h, int32_t w, int32_t hgt) {
    const DWORD frame = static_cast<DWORD>(w) * hgt * 3 / 2;
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) h.slots[i] = VCAM_HEADER_BYTES + i * (VCAM_SLOT_HEADER_BYTES + frame);
    return VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + frame);
}

void FillFrames(uint8_t* view, const Header& h, DWORD mappingBytes, int32_t w, int32_t hgt) {
    const uint64_t luma = static_cast<uint64_t>(w) * hgt;
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        if (uint64_t{h.slots[i]} + VCAM_SLOT_HEADER_BYTES + luma * 3 / 2 > mappingBytes) continue;
        uint8_t* pixels = view + h.slots[i] + VCAM_SLOT_HEADER_BYTES;
        std::memset(pixels, kValidLuma, luma);
        std::memset(pixels + luma, 128, luma / 2);
    }
}

// Writes the top half of the frame that would follow the published header `h` (slot counter + 1) and stops there: the
// counter is never advanced, so the frame is never published.
void FreezeMidFrame(uint8_t* view, const Header& h, const std::wstring& readyEvent) {
    const uint32_t next = h.slots[(h.counter + 1) % VCAM_SLOT_COUNT];
    std::memset(view + next + VCAM_SLOT_HEADER_BYTES, kTornLuma, static_cast<size_t>(h.width) * h.height / 2);
    HANDLE frozen = OpenEventW(EVENT_MODIFY_STATE, FALSE, (readyEvent + kFrozenEventSuffix).c_str());
    if (frozen != nullptr) SetEvent(frozen);
    Sleep(60000);
}

// The publish signal's events, made with this user's default security (which the camera trusts),
// set and reset by a thread of their own as fast as a loop of millisecond sleeps goes: a producer
// that signals far more often than it publishes, or without publishing at all. They are left set
// between the bursts, so that every wait on them ends at once.
struct SignalStorm {
    HANDLE events[2] = {};

    bool Start() {
        events[0] = CreateEventW(nullptr, TRUE, FALSE, VCAM_FEED_PUBLISHED0_NAME);
        events[1] = CreateEventW(nullptr, TRUE, FALSE, VCAM_FEED_PUBLISHED1_NAME);
        return events[0] != nullptr && events[1] != nullptr &&
               CreateThread(nullptr, 0, &SignalStorm::Run, this, 0, nullptr) != nullptr;
    }
    // The protocol's three steps around a counter's store, for the frames that are published.
    void Publish(uint8_t* view, uint32_t counter) {
        ResetEvent(events[(counter + 1) % 2]);
        Store32(view, VCAM_OFFSET_WRITE_COUNTER, counter);
        SetEvent(events[counter % 2]);
    }
    static DWORD WINAPI Run(void* self) {
        HANDLE* events = static_cast<SignalStorm*>(self)->events;
        for (;;) {
            for (int i = 0; i < 8; ++i) {
                ResetEvent(events[i % 2]);
                SetEvent(events[i % 2]);
            }
            Sleep(1);
        }
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring name = argv[1];
    const HostileCase hostile = HostileCaseNamed(name);
    if (hostile == HostileCase::Unknown) return 2;

    Header h{};
    h.state = VCAM_STATE_RUNNING;
    h.width = 640;
    h.height = 480;
    h.interval = 333333;
    DWORD mappingBytes = PackedSlots(h, 640, 480);
    switch (hostile) {
        case HostileCase::SlotsBeyondMapping:
            h.slots[0] = 0xfffffff0u;
            h.slots[1] = mappingBytes;
            h.slots[2] = mappingBytes - 16;
            break;
        case HostileCase::SizeBeyondMapping: h.width = h.height = 16384; break;
        case HostileCase::NegativeSize: h.width = -640, h.height = -480; break;
        case HostileCase::ZeroSize: h.width = h.height = 0; break;
        case HostileCase::HugeSize: h.width = h.height = 65536; break;
        case HostileCase::IntervalZero: h.interval = 0; break;
        case HostileCase::IntervalNegative: h.interval = -333333; break;
        case HostileCase::IntervalTiny: h.interval = 1; break;
        case HostileCase::HugeSection: PackedSlots(h, 2, 2), h.width = h.height = 2; break;
        case HostileCase::HeaderTooSmall: mappingBytes = 16; break;
        case HostileCase::ResizeStorm: mappingBytes = PackedSlots(h, 320, 240), h.width = 320, h.height = 240; break;
        default: break;
    }

    HANDLE file = INVALID_HANDLE_VALUE;
    if (hostile == HostileCase::FileBacked) {
        wchar_t directory[MAX_PATH], path[MAX_PATH];
        if (GetTempPathW(MAX_PATH, directory) == 0 || GetTempFileNameW(directory, L"vch", 0, path) == 0) return 3;
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 3;
    }
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    if (hostile == HostileCase::ForeignOwner &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BUD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                             &security.lpSecurityDescriptor, nullptr)) {
        return 3;
    }
    if (hostile == HostileCase::HugeSection) mappingBytes = kHugeSectionBytes;
    HANDLE mapping = CreateFileMappingW(file, &security, PAGE_READWRITE, 0, mappingBytes, VCAM_FEED_NAME);
    if (mapping == nullptr) return GetLastError() == ERROR_INVALID_OWNER ? kOwnerRefusedExitCode : 3;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 4;  // somebody else's feed: not ours to break
    // Of the huge mapping only its start, where its small frames lie.
    auto* view = static_cast<uint8_t*>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, hostile == HostileCase::HugeSection ? 65536 : 0));
    if (view == nullptr) return 3;
    if (hostile == HostileCase::HugeSection) {
        FillFrames(view, h, mappingBytes, 2, 2);
    } else if (mappingBytes >= VCAM_HEADER_BYTES) {
        FillFrames(view, h, mappingBytes, 640, 480);
    }
    if (hostile == HostileCase::ResizeStorm) FillFrames(view, h, mappingBytes, 320, 240);
    // The signal before the running state, as the library makes it: a camera looks for it then.
    SignalStorm storm;
    const bool storming = hostile == HostileCase::SignalStorm || hostile == HostileCase::SignalWithoutPublish;
    if (storming && !storm.Start()) return 3;
    WriteHeader(view, mappingBytes, h);

    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ready != nullptr) SetEvent(ready);

    HANDLE freeze = hostile == HostileCase::StopsMidFrame
                        ? OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(argv[2]) + kFreezeEventSuffix).c_str())
                        : nullptr;
    std::mt19937 random(12345);
    const Header valid = h;
    if (storming) {
        // A frame every 33 ms (the default's 30 per second), or none after the first.
        for (int frame = 0; frame < 60 * 30; ++frame) {
            Sleep(33);
            if (hostile == HostileCase::SignalStorm) storm.Publish(view, ++h.counter);
        }
        return 0;
    }
    for (int step = 0; step < 60 * 200; ++step) {
        Sleep(5);
        if (freeze != nullptr && WaitForSingleObject(freeze, 0) == WAIT_OBJECT_0) {
            FreezeMidFrame(view, h, argv[2]);
            return 0;
        }
        ++h.counter;
        switch (hostile) {
            case HostileCase::StateFlipping: {
                static const int32_t kStates[] = {VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, 1, 0, VCAM_STATE_RUNNING, -1};
                h.state = kStates[step % 6];
                break;
            }
            case HostileCase::CounterJumping: h.counter = random(); break;
            case HostileCase::ResizeStorm: {
                static const int32_t kSizes[][2] = {{320, 240}, {1280, 720}, {2, 2}, {16384, 2}, {640, 480}, {322, 240}};
                h.width = kSizes[step % 6][0];
                h.height = kSizes[step % 6][1];
                break;
            }
            case HostileCase::OffsetStorm:
                for (auto& slot : h.slots) slot = step % 2 ? random() : valid.slots[&slot - h.slots];
                break;

            default: break;
        }
        WriteHeader(view, mappingBytes, h);
    }
    return 0;
}
