// The hostile producer's cases, shared by the producer program and the tests that run it.
#ifndef VCAM_TESTS_ROBUSTNESS_HOSTILE_CASES_H
#define VCAM_TESTS_ROBUSTNESS_HOSTILE_CASES_H

#include <cstdint>
#include <string>

enum class HostileCase {
    Valid,
    SlotsBeyondMapping,   // slot offsets past the end of the mapping, one near 4 GiB
    SizeBeyondMapping,    // 16384 x 16384 announced in a mapping made for 640 x 480
    NegativeSize,         // -640 x -480
    ZeroSize,             // 0 x 0
    HugeSize,             // 65536 x 65536: the pixel count wraps to 0 in 32 bits
    IntervalZero,         // valid frames, frame interval 0
    IntervalNegative,     // valid frames, frame interval -333333
    StateFlipping,        // valid frames, state 2, 3, 1, 0, 2, -1 in turn at every write
    CounterJumping,       // valid frames, the counter jumps to random values
    HeaderTooSmall,       // a 16-byte mapping: only counter and state, "running"
    ResizeStorm,          // slots for 320 x 240, the header announcing other sizes in turn
    OffsetStorm,          // valid frames, slot offsets rewritten to random values at every other write
    StopsMidFrame,        // valid frames until asked, then half of the next frame and frozen there
    IntervalTiny,         // valid frames, frame interval 1 (100 ns): faster than 1000 fps
    FileBacked,           // valid frames in a mapping of a temporary file
    ForeignOwner,         // valid frames in a mapping owned by the users group
    HugeSection,          // valid 2 x 2 frames at the start of a mapping of kHugeSectionBytes
    // Valid frames at 30 per second with the publish signal (sdk/vcam_feed_format.h), its events
    // set and reset thousands of times a second besides.
    SignalStorm,
    // One valid frame, then the counter never moves while both events of the signal stay set.
    SignalWithoutPublish,
    Unknown,
};

// Size of the "huge_section" mapping: an eighth of a 32-bit host's address space.
constexpr unsigned long kHugeSectionBytes = 256ul << 20;

// Exit code of "foreign_owner" where the system does not let it give its feed another owner.
constexpr unsigned long kOwnerRefusedExitCode = 5;

// Luma of every pixel the valid cases publish.
constexpr std::uint8_t kValidLuma = 77;

// Luma of the half frame that "stops_mid_frame" leaves unfinished: it must never be shown.
constexpr std::uint8_t kTornLuma = 200;

// "stops_mid_frame" goes into its unfinished frame when the event named like the ready event with
// kFreezeEventSuffix is set, and sets the one with kFrozenEventSuffix once it is there.
constexpr wchar_t kFreezeEventSuffix[] = L"_freeze";
constexpr wchar_t kFrozenEventSuffix[] = L"_frozen";

inline const wchar_t* HostileCaseName(HostileCase c) {
    static const wchar_t* const kNames[] = {
        L"valid",          L"slots_beyond_mapping", L"size_beyond_mapping", L"negative_size", L"zero_size",
        L"huge_size",      L"interval_zero",        L"interval_negative",   L"state_flipping", L"counter_jumping",
        L"header_too_small", L"resize_storm",       L"offset_storm",        L"stops_mid_frame",
        L"interval_tiny",  L"file_backed",          L"foreign_owner",       L"huge_section",
        L"signal_storm",   L"signal_without_publish",
    };
    return kNames[static_cast<int>(c)];
}

// The name in plain characters, for messages (the names are ASCII).
inline std::string HostileCaseLabel(HostileCase c) {
    std::string label;
    for (const wchar_t* at = HostileCaseName(c); *at != 0; ++at) label += static_cast<char>(*at);
    return label;
}

inline HostileCase HostileCaseNamed(const std::wstring& name) {
    for (int i = 0; i < static_cast<int>(HostileCase::Unknown); ++i) {
        if (name == HostileCaseName(static_cast<HostileCase>(i))) return static_cast<HostileCase>(i);
    }
    return HostileCase::Unknown;
}

#endif
