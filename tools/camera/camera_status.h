// What vcam-camera --status says, decided from the facts the Windows side gathers
// (tools/camera/status_facts.h): which cameras are registered and from where, the options and the
// settings a camera of each architecture starts with and why, for every file it ignores, the
// placeholder it shows or why not, and the producer's state, size, rate and owner. The same rules
// as the cameras' own (camera/camera_setup.h), so that what it says is what a camera does. Pure
// logic: no platform headers.
//
// Exit codes (CameraExit): 0 every camera this Windows should have is registered and every file
// that is there is used; 6 no camera is registered at all; 8 something needs attention (a camera
// missing for one architecture or pointing at a file that is not there, a file ignored, the
// placeholder refused, a feed the camera does not trust, or on Windows 11 a user's camera's class
// damaged, the class of the user who asks not registered, or their camera not listed).
#ifndef VCAM_TOOLS_CAMERA_CAMERA_STATUS_H
#define VCAM_TOOLS_CAMERA_CAMERA_STATUS_H

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera_setup.h"

// One class's registration, as the registry names it in one view.
struct RegistrationFacts {
    bool registered = false;  // the class key names a server
    std::string path;         // the server's file as the key names it, expanded
    bool fileExists = false;
    bool listed = false;      // DirectShow: entered among the video input devices
};

// The placeholder picture beside one DLL.
struct PlaceholderFacts {
    enum class State {
        Missing,      // no such file: the camera shows grey, as it is meant to without one
        Refused,      // not a picture the camera shows (problem says why): grey
        Undecodable,  // its header is fine, but it does not decode: grey
        Usable,
    };
    State state = State::Missing;
    std::string path;
    std::string problem;
    std::uint32_t width = 0, height = 0;
};

// The DirectShow camera of one architecture and the files beside its DLL.
struct ArchitectureFacts {
    std::string name;  // "64-bit" or "32-bit"
    bool expected = true;  // this Windows runs applications of this architecture
    RegistrationFacts directShow;
    std::string settingsPath;  // empty when not registered
    FileFacts settingsFile;    // read even beside a feed, so that its faults are told
    PlaceholderFacts placeholder;
};

// The producer's feed as a camera in this session finds it.
struct ProducerFacts {
    enum class Presence {
        None,     // no feed: no producer runs
        Refused,  // a feed exists that the camera does not read (why says why)
        Open,
    };
    Presence presence = Presence::None;
    std::string why;
    std::string owner;  // the account that made the feed, when known
    FeedFacts feed;
    bool publishing = false;  // its write counter moved while it was watched
};

// One user's Windows 11 camera's class (camera/user_class_keys.h), as the machine's list of users
// names it.
struct UserCameraFacts {
    std::string account;  // as listed when the user was added
    std::string sid;      // its string form, as listed
    std::string classId;  // "{...}"; empty when the listed SID is no SID's in the system's writing
    RegistrationFacts registration;  // the class's server in the 64-bit view (listed: unused)
    bool namesUser = false;  // its UserSid names this very SID, whose class it is
    bool you = false;        // the user who runs the command
};

struct Windows11Facts {
    std::string unavailable;  // why this Windows cannot have the camera; empty when it can
    RegistrationFacts mediaSource;
    std::vector<UserCameraFacts> users;
    std::string you;                  // the account that runs the command
    std::vector<std::string> listed;  // the Windows 11 cameras of ours this user sees ("name | link")
};

struct StatusFacts {
    std::vector<ArchitectureFacts> architectures;
    Windows11Facts windows11;
    std::string optionsPath;
    FileFacts optionsFile;
    ProducerFacts producer;
};

struct StatusReport {
    int exitCode = 0;
    std::string text;  // for a person: lines, then what needs attention
    std::string json;  // one object for scripts
};

StatusReport ReportStatus(const StatusFacts& facts);

// "30", "29.97", "0.5": a frame rate for a person, from an interval in 100 ns units.
std::string FramesPerSecondText(std::int64_t frameInterval);

#endif
