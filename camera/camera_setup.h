// What a camera starts with, decided once when it is created, and how each of its inputs fared:
// the settings it offers first (a running producer's, else the settings file's beside the DLL,
// else the options', else the defaults) and the options that shape its pictures. The cameras act
// on it; vcam-camera --status tells a person why. Pure logic: the Windows side (camera/settings.h)
// reads the files and looks at the feed, and nothing here touches either.
//
// The rules, in order:
//  - The options file's picture options (aspect, mirror, scaling) apply whatever the source of the
//    settings; a file that is not usable as a whole (camera/options_text.h) is ignored, and the
//    camera runs on the default options.
//  - While a producer's feed exists, neither file's format is consulted (as the settings file never
//    was): a running producer with usable settings gives them; one whose size the camera may not
//    offer (above kMaxOfferedDimension) gives its interval at the size the options or the defaults
//    say, and its frames are scaled down into that; a feed whose producer does not run gives the
//    options' format, else the defaults.
//  - Without a feed, the settings file beside the DLL (camera/settings_text.h) gives its settings
//    when the camera may offer them; otherwise the options' format, else the defaults. The settings
//    file keeps its meaning: where it is usable it wins over the options' size and rate.
#ifndef VCAM_CAMERA_CAMERA_SETUP_H
#define VCAM_CAMERA_CAMERA_SETUP_H

#include <cstdint>
#include <string>

#include "camera/camera_settings.h"
#include "camera/options_text.h"
#include "camera/text_refusal.h"

// A file as the Windows side found it.
struct FileFacts {
    enum class State {
        Missing,     // no such file (or folder)
        Unreadable,  // it exists but could not be read: problem says why
        Untrusted,   // read, but people the camera does not trust may change it: problem says who
        TooLarge,    // larger than its kind may be: size holds its size
        Read,        // text holds what was read (the settings file: its first 127 bytes)
    };
    State state = State::Missing;
    std::string text;
    std::uint64_t size = 0;
    std::string problem;
};

// The feed as the camera's reader sees it when the camera is created.
struct FeedFacts {
    bool exists = false;      // a feed the camera would read (found, trusted, mapped)
    std::int32_t state = 0;   // the producer's state word
    CameraSettings settings{0, 0, 0};  // the header's, unchecked
};

enum class SettingsSource { Defaults, Producer, SettingsFile, Options };

// How one file fared.
struct FileOutcome {
    enum class Kind {
        Used,
        Missing,
        NotRead,  // a producer's feed exists: its format is not consulted
        Ignored,  // unusable: why says why
    };
    Kind kind = Kind::Missing;
    // Ignored: why. NotRead: why it would be ignored otherwise, when the file was read all the same
    // (the status command reads it; a camera does not); empty reason when it would be used.
    TextRefusal why;
};

struct CameraSetup {
    CameraSettings settings;  // what the camera offers first and starts with
    SettingsSource source = SettingsSource::Defaults;
    CameraOptions options;  // the options file's when it is used, else the defaults
    FileOutcome settingsFile;
    FileOutcome optionsFile;
    // The options name a format but a usable settings file or a running producer wins over it.
    bool optionsFormatOverridden = false;
    // A producer runs at a size the camera may not offer: its frames are scaled to `settings`.
    bool producerScaledDown = false;
};

CameraSetup ResolveCameraSetup(const CameraSettings& defaults, const FeedFacts& feed, const FileFacts& settingsFile,
                               const FileFacts& optionsFile);

// For a person: "the producer", "the settings file", "the options", "the defaults".
std::string DescribeSettingsSource(SettingsSource source);

#endif
