// What vcam-camera --status says and its exit code, from the facts its Windows side gathers: a
// table of machines, from one without the camera to one whose files the cameras ignore, and the
// JSON form read back by a small checker of its own.
#include "tools/camera/camera_status.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "sdk/vcam_feed_format.h"
#include "tools/camera/camera_command.h"

namespace {

// ---- A machine as the facts describe it.

const std::string kFolder64 = "C:\\Program Files\\VostrelanVirtualCamera\\x64";
const std::string kFolder32 = "C:\\Program Files\\VostrelanVirtualCamera\\x86";

ArchitectureFacts Installed(const std::string& name, const std::string& folder) {
    ArchitectureFacts facts;
    facts.name = name;
    facts.directShow = RegistrationFacts{true, folder + "\\VostrelanVirtualCamera-1.0.dll", true, true};
    facts.settingsPath = folder + "\\VostrelanVirtualCamera.txt";
    facts.placeholder.path = folder + "\\vostrelan_virtual_camera_placeholder.png";
    facts.placeholder.state = PlaceholderFacts::State::Usable;
    facts.placeholder.width = 1920;
    facts.placeholder.height = 1080;
    return facts;
}

FileFacts ReadFile(const std::string& text) {
    FileFacts file;
    file.state = FileFacts::State::Read;
    file.text = text;
    return file;
}

// A 64-bit Windows 10 with the setup's installation, nothing else.
StatusFacts InstalledMachine() {
    StatusFacts facts;
    facts.architectures = {Installed("64-bit", kFolder64), Installed("32-bit", kFolder32)};
    facts.windows11.unavailable = "the Windows 11 camera needs Windows 11 (build 22000 or later); this is build 19045.";
    facts.windows11.mediaSource = RegistrationFacts{true, kFolder64 + "\\VostrelanVirtualCamera-1.0.dll", true, false};
    facts.optionsPath = "C:\\ProgramData\\VostrelanVirtualCamera\\options.txt";
    return facts;
}

const std::string kAliceSid = "S-1-5-21-1-2-3-1001";
const std::string kAliceClass = "{0A1B2C3D-0000-5000-8000-000000000001}";

// A Windows 11 with the setup's installation: the console's user's camera registered and listed.
StatusFacts Windows11Machine() {
    StatusFacts facts = InstalledMachine();
    facts.windows11.unavailable.clear();
    UserCameraFacts alice;
    alice.account = "DESKTOP\\alice";
    alice.sid = kAliceSid;
    alice.classId = kAliceClass;
    alice.registration = facts.windows11.mediaSource;
    alice.namesUser = true;
    alice.you = true;
    facts.windows11.users = {alice};
    facts.windows11.you = "DESKTOP\\alice";
    facts.windows11.listed = {"VostrelanVirtualCamera (Media Foundation) | \\\\?\\swd#vcam"};
    return facts;
}

StatusFacts Changed(StatusFacts facts, void (*change)(StatusFacts&)) {
    change(facts);
    return facts;
}

ProducerFacts Running(CameraSettings settings, bool publishing) {
    ProducerFacts producer;
    producer.presence = ProducerFacts::Presence::Open;
    producer.feed = FeedFacts{true, VCAM_STATE_RUNNING, settings};
    producer.publishing = publishing;
    producer.owner = "DESKTOP\\alice";
    return producer;
}

// ---- A JSON checker: true when text is one value of the JSON grammar and nothing else.

class JsonChecker {
public:
    explicit JsonChecker(const std::string& text) : text_(text) {}
    bool Whole() {
        const bool value = Value();
        Blanks();
        return value && at_ == text_.size();
    }

private:
    void Blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool Take(char c) {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool String() {
        if (!Take('"')) return false;
        while (at_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                const char escaped = text_[at_++];
                if (escaped == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_++]))) return false;
                } else if (std::string("\"\\/bfnrt").find(escaped) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    bool Number() {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        return at_ > start && std::isdigit(static_cast<unsigned char>(text_[at_ - 1]));
    }
    template <typename Member>
    bool Sequence(char close, Member member) {
        if (Take(close)) return true;
        do {
            if (!member()) return false;
        } while (Take(','));
        return Take(close);
    }
    bool Value() {
        Blanks();
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{': ++at_; return Sequence('}', [&] { return String() && Take(':') && Value(); });
            case '[': ++at_; return Sequence(']', [&] { return Value(); });
            case '"': return String();
            case 't': return Word("true");
            case 'f': return Word("false");
            case 'n': return Word("null");
            default: return Number();
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

TEST(JsonChecker, TellsJsonFromNot) {
    for (const char* good : {"{}", "{\"a\": [1, -2, \"x\\u0001\", true, null, {\"b\": false}]}"}) {
        EXPECT_TRUE(JsonChecker(good).Whole()) << good;
    }
    for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "{\"a\": tru}", "\"\x01\"", "{} {}", "[\"\\q\"]"}) {
        EXPECT_FALSE(JsonChecker(bad).Whole()) << bad;
    }
}

// ---- The report.

struct Case {
    const char* name;
    StatusFacts facts;
    int exitCode;
    std::vector<std::string> says;      // parts of the text, each once at least
    std::vector<std::string> problems;  // parts of what needs attention, in order
    std::vector<std::string> json;      // parts of the JSON
};

std::vector<Case> Cases() {
    return {
        {"nothing registered",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     for (ArchitectureFacts& a : f.architectures) a.directShow = RegistrationFacts{};
                     f.windows11.mediaSource = RegistrationFacts{};
                 }),
         kCameraNotInstalled,
         {"DirectShow camera, 64-bit: not registered", "Media Foundation class: not registered"},
         {"no camera is registered: run the setup (or install.cmd) as administrator"},
         {"\"exit_code\": 6", "\"registered\": false"}},
        {"a fresh installation",
         InstalledMachine(),
         kCameraDone,
         {"DirectShow camera, 64-bit: " + kFolder64 + "\\VostrelanVirtualCamera-1.0.dll\n",
          "Media Foundation class: " + kFolder64,
          "Windows 11 camera: not available: the Windows 11 camera needs Windows 11",
          "Options C:\\ProgramData\\VostrelanVirtualCamera\\options.txt: none there; the defaults apply: aspect stretch, "
          "mirror off, scaling nearest",
          "64-bit applications get NV12 1920x1080 at 30 fps first, from the defaults",
          "32-bit applications get NV12 1920x1080 at 30 fps first, from the defaults",
          "  settings file " + kFolder64 + "\\VostrelanVirtualCamera.txt: none there",
          "vostrelan_virtual_camera_placeholder.png: in use (1920x1080)", "Producer: none (no feed)", "All is well."},
         {},
         {"\"exit_code\": 0", "\"problems\": []", "\"windows11_camera\": \"unavailable\"", "\"state\": \"in use\"",
          "\"format\": {\"width\": 1920, \"height\": 1080, \"frame_interval\": 333333, \"fps\": \"30\"}"}},
        {"a settings file of bad syntax",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.architectures[0].settingsFile = ReadFile("1280x720-333333"); }),
         kCameraAttention,
         {"settings file " + kFolder64 + "\\VostrelanVirtualCamera.txt: ignored (line 1, column 5: expected '-' right "
          "after the width, found 'x')",
          "64-bit applications get NV12 1920x1080 at 30 fps first, from the defaults", "Needs attention:"},
         {"the 64-bit settings file " + kFolder64 + "\\VostrelanVirtualCamera.txt is ignored: line 1, column 5"},
         {"\"exit_code\": 8", "\"state\": \"ignored\"", "\"line\": 1, \"column\": 5"}},
        {"a settings file above what the camera offers",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.architectures[1].settingsFile = ReadFile("16384-16384-333333"); }),
         kCameraAttention,
         {"32-bit applications get NV12 1920x1080 at 30 fps first"},
         {"the 32-bit settings file", "the width 16384 is above 4096, the largest side the camera offers"},
         {}},
        {"a settings file in use",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.architectures[0].settingsFile = ReadFile("1280-720-166667"); }),
         kCameraDone,
         {"64-bit applications get NV12 1280x720 at 60 fps first, from the settings file", ".txt: in use"},
         {},
         {"\"format_from\": \"the settings file\""}},
        {"an oversized placeholder",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.architectures[0].placeholder.state = PlaceholderFacts::State::Refused;
                     f.architectures[0].placeholder.problem = "the picture is 30000x30000; at most 4096x4096 is shown";
                 }),
         kCameraAttention,
         {"placeholder " + kFolder64 +
          "\\vostrelan_virtual_camera_placeholder.png: not shown (the picture is 30000x30000; at most 4096x4096 is "
          "shown); without a producer the camera shows grey"},
         {"the 64-bit placeholder " + kFolder64 + "\\vostrelan_virtual_camera_placeholder.png is not shown: the picture is "
          "30000x30000"},
         {"\"state\": \"refused\", \"reason\": \"the picture is 30000x30000; at most 4096x4096 is shown\""}},
        {"no placeholder: grey, as meant",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.architectures[1].placeholder.state = PlaceholderFacts::State::Missing; }),
         kCameraDone,
         {"none there; without a producer the camera shows grey"},
         {},
         {"\"state\": \"missing\""}},
        {"a placeholder that does not decode",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.architectures[1].placeholder.state = PlaceholderFacts::State::Undecodable; }),
         kCameraAttention,
         {},
         {"the 32-bit placeholder", "is not shown: it cannot be decoded"},
         {}},
        {"options in use, and their format",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.optionsFile = ReadFile("aspect=fit\nmirror=on\nsize=1280x720\n"); }),
         kCameraDone,
         {"options.txt: aspect fit, mirror on, scaling nearest, size 1280x720",
          "64-bit applications get NV12 1280x720 at 30 fps first, from the options"},
         {},
         {"\"aspect\": \"fit\", \"mirror\": true, \"scaling\": \"nearest\", \"size\": \"1280x720\", \"fps\": null"}},
        {"options the settings file wins over",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.optionsFile = ReadFile("size=1280x720\n");
                     f.architectures[0].settingsFile = ReadFile("640-480-333333");
                 }),
         kCameraDone,
         {"64-bit applications get NV12 640x480 at 30 fps first, from the settings file; the options' size and rate "
          "give way to it",
          "32-bit applications get NV12 1280x720 at 30 fps first, from the options"},
         {},
         {}},
        {"options ignored",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.optionsFile = ReadFile("aspect = fit\nmirror = yes\n"); }),
         kCameraAttention,
         {"options.txt: ignored (line 2, column 10: \"yes\" is no mirror setting: off or on); the defaults apply"},
         {"the options file C:\\ProgramData\\VostrelanVirtualCamera\\options.txt is ignored: line 2, column 10"},
         {"\"state\": \"ignored\", \"reason\": \"\\\"yes\\\" is no mirror setting: off or on\", \"line\": 2, \"column\": 10"}},
        {"options others may change",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.optionsFile.state = FileFacts::State::Untrusted;
                     f.optionsFile.problem = "people other than its owner and the administrators may change the file";
                 }),
         kCameraAttention,
         {},
         {"is ignored: people other than its owner and the administrators may change the file"},
         {}},
        {"a running producer",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.producer = Running({1280, 720, 333333}, true);
                     f.architectures[0].settingsFile = ReadFile("640-480-333333");
                 }),
         kCameraDone,
         {"Producer: running, 1280x720 at 30 fps, publishing, owned by DESKTOP\\alice",
          "64-bit applications get NV12 1280x720 at 30 fps first, from the producer",
          ".txt: not read while a producer's feed exists\n"},
         {},
         {"\"state\": \"running\"", "\"publishing\": true", "\"owner\": \"DESKTOP\\\\alice\"", "\"state\": \"not read\""}},
        {"a producer that stopped publishing, beside a bad settings file",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.producer = Running({1280, 720, 333667}, false);
                     f.architectures[0].settingsFile = ReadFile("1280-720-1");
                 }),
         kCameraAttention,
         {"Producer: running, 1280x720 at 29.97 fps, not publishing (its frames do not change)",
          "not read while a producer's feed exists; it would be ignored (line 1, column 10: the frame interval 1"},
         {"the 64-bit settings file"},
         {}},
        {"a producer above what the camera offers",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.producer = Running({8192, 8192, 166667}, true); }),
         kCameraDone,
         {"64-bit applications get NV12 1920x1080 at 60 fps first, from the producer (its 8192x8192 frames are above "
          "what the camera offers, and are scaled down)"},
         {},
         {"\"producer_scaled_down\": true"}},
        {"a producer whose header the camera cannot use",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.producer = Running({1281, 720, 333333}, true); }),
         kCameraAttention,
         {"64-bit applications get NV12 1920x1080 at 30 fps first, from the defaults"},
         {"the producer's feed is not used: its header says 1281x720"},
         {"\"state\": \"unusable\""}},
        {"a closed feed",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.producer = Running({1280, 720, 333333}, false);
                     f.producer.feed.state = VCAM_STATE_CLOSED;
                 }),
         kCameraDone,
         {"Producer: closed its feed, owned by DESKTOP\\alice; the cameras show the placeholder"},
         {},
         {"\"state\": \"closed\""}},
        {"a feed the camera does not read",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.producer.presence = ProducerFacts::Presence::Refused;
                     f.producer.owner = "DESKTOP\\mallory";
                     f.producer.why = "it belongs to another user";
                 }),
         kCameraAttention,
         {"Producer: a feed exists that the camera does not read, owned by DESKTOP\\mallory (it belongs to another user)"},
         {"the feed is not read: it belongs to another user"},
         {"\"state\": \"refused\""}},
        {"the 32-bit camera missing on 64-bit Windows",
         Changed(InstalledMachine(), [](StatusFacts& f) { f.architectures[1].directShow = RegistrationFacts{}; }),
         kCameraAttention,
         {"DirectShow camera, 32-bit: not registered"},
         {"the 32-bit DirectShow camera is not registered: 32-bit applications do not list it"},
         {}},
        {"a 32-bit Windows, which has no 64-bit camera to miss",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.architectures[0].directShow = RegistrationFacts{};
                     f.architectures[0].expected = false;
                     f.windows11.mediaSource = RegistrationFacts{};
                 }),
         kCameraDone,
         {"DirectShow camera, 64-bit: not registered", "Media Foundation class: not registered"},
         {},
         {}},
        {"a registration whose DLL is gone, and one not listed",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.architectures[0].directShow.fileExists = false;
                     f.architectures[1].directShow.listed = false;
                 }),
         kCameraAttention,
         {"(not listed among the video input devices)"},
         {"the 64-bit DirectShow camera's DLL " + kFolder64 + "\\VostrelanVirtualCamera-1.0.dll is not there",
          "the 32-bit DirectShow camera is not listed among the video input devices"},
         {"\"dll_exists\": false", "\"listed\": false"}},
        {"Windows 11, the user's class registered, the camera not made yet",
         Changed(Windows11Machine(), [](StatusFacts& f) { f.windows11.listed.clear(); }),
         kCameraAttention,
         {"Windows 11 camera: not installed for DESKTOP\\alice"},
         {"the Windows 11 camera of DESKTOP\\alice is not installed: run x64\\vcam-camera.exe --install (no "
          "administrator needed)"},
         {"\"windows11_camera\": \"not installed\""}},
        {"Windows 11, the class of the user who asks not registered",
         Changed(Windows11Machine(),
                 [](StatusFacts& f) {
                     f.windows11.you = "DESKTOP\\bob";
                     f.windows11.users[0].you = false;
                     f.windows11.listed.clear();
                 }),
         kCameraAttention,
         {"Windows 11 camera of DESKTOP\\alice (" + kAliceSid + "): class " + kAliceClass + ", served by " + kFolder64},
         {"the class of DESKTOP\\bob's Windows 11 camera is not registered: an administrator runs "
          "x64\\vcam-camera.exe --add-user \"DESKTOP\\bob\""},
         {"\"you\": \"DESKTOP\\\\bob\"", "\"served\": true, \"you\": false"}},
        {"Windows 11, no user's class registered",
         Changed(Windows11Machine(),
                 [](StatusFacts& f) {
                     f.windows11.users.clear();
                     f.windows11.listed.clear();
                 }),
         kCameraAttention,
         {"Windows 11 cameras: no user's camera is registered"},
         {"the class of DESKTOP\\alice's Windows 11 camera is not registered: an administrator runs"},
         {"\"users\": []"}},
        {"Windows 11, users' classes the DLL would not serve",
         Changed(Windows11Machine(),
                 [](StatusFacts& f) {
                     UserCameraFacts gone = f.windows11.users[0];
                     gone.account = "DESKTOP\\carol";
                     gone.you = false;
                     gone.registration.fileExists = false;
                     UserCameraFacts stale = gone;
                     stale.account = "DESKTOP\\dave";
                     stale.registration = RegistrationFacts{true, "C:\\old\\VostrelanVirtualCamera-0.9.dll", true, false};
                     UserCameraFacts impostor = stale;
                     impostor.account = "DESKTOP\\erin";
                     impostor.registration = f.windows11.users[0].registration;
                     impostor.namesUser = false;
                     UserCameraFacts unnamed;
                     unnamed.account = "DESKTOP\\frank";
                     unnamed.sid = "S-1-5-021";
                     f.windows11.users.insert(f.windows11.users.end(), {gone, stale, impostor, unnamed});
                 }),
         kCameraAttention,
         {"Windows 11 camera of DESKTOP\\alice (" + kAliceSid + "): class " + kAliceClass + ", served by " + kFolder64 +
              "\\VostrelanVirtualCamera-1.0.dll\n",
          "Windows 11 camera of DESKTOP\\frank (S-1-5-021): no class (cannot be found"},
         {"the class of DESKTOP\\carol's Windows 11 camera names " + kFolder64 +
              "\\VostrelanVirtualCamera-1.0.dll, which is not there: run the setup again",
          "the class of DESKTOP\\dave's Windows 11 camera names C:\\old\\VostrelanVirtualCamera-0.9.dll, not the Media "
          "Foundation class's DLL",
          "the class of DESKTOP\\erin's Windows 11 camera does not name this user's SID",
          "the class of DESKTOP\\frank's Windows 11 camera cannot be found"},
         {"\"served\": false"}},
        {"before Windows 11 a damaged user's class is said, and needs no attention",
         Changed(InstalledMachine(),
                 [](StatusFacts& f) {
                     f.windows11.users = Windows11Machine().windows11.users;
                     f.windows11.users[0].registration.fileExists = false;
                 }),
         kCameraDone,
         {"VostrelanVirtualCamera-1.0.dll (names " + kFolder64 + "\\VostrelanVirtualCamera-1.0.dll, which is not there)"},
         {},
         {}},
        {"Windows 11 with the user's camera listed",
         Windows11Machine(),
         kCameraDone,
         {"Windows 11 camera: listed: VostrelanVirtualCamera (Media Foundation) | \\\\?\\swd#vcam"},
         {},
         {"\"windows11_camera\": \"listed\"", "\"listed\": [\"VostrelanVirtualCamera (Media Foundation) | "
                                              "\\\\\\\\?\\\\swd#vcam\"]"}},
    };
}

TEST(CameraStatus, SaysWhatEveryCameraDoesAndWhatNeedsAttention) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const StatusReport report = ReportStatus(c.facts);
        EXPECT_EQ(report.exitCode, c.exitCode);
        for (const std::string& part : c.says) EXPECT_NE(report.text.find(part), std::string::npos) << part << "\n" << report.text;
        // What needs attention, in order, and nothing else.
        const std::size_t attention = report.text.find("Needs attention:\n");
        EXPECT_EQ(attention != std::string::npos, !c.problems.empty()) << report.text;
        std::size_t from = attention;
        for (const std::string& part : c.problems) {
            ASSERT_NE(attention, std::string::npos);
            from = report.text.find(part, from);
            EXPECT_NE(from, std::string::npos) << part << "\n" << report.text;
        }
        EXPECT_TRUE(JsonChecker(report.json).Whole()) << report.json;
        for (const std::string& part : c.json) EXPECT_NE(report.json.find(part), std::string::npos) << part << "\n" << report.json;
    }
}

TEST(CameraStatus, TheJsonNamesEveryProblemTheTextDoes) {
    const StatusReport report = ReportStatus(Changed(InstalledMachine(), [](StatusFacts& f) {
        f.architectures[0].settingsFile = ReadFile("1280x720");
        f.architectures[1].placeholder.state = PlaceholderFacts::State::Undecodable;
        f.optionsFile = ReadFile("bogus = 1\n");
    }));
    EXPECT_EQ(report.exitCode, kCameraAttention);
    EXPECT_NE(report.json.find("\"problems\": [\"the options file"), std::string::npos) << report.json;
    std::size_t problems = 0;
    for (std::size_t at = report.text.find("\n  - "); at != std::string::npos; at = report.text.find("\n  - ", at + 1))
        ++problems;
    EXPECT_EQ(problems, 3u) << report.text;
}

TEST(CameraStatus, FramesPerSecondForAPerson) {
    const struct {
        std::int64_t interval;
        const char* text;
    } cases[] = {{333333, "30"}, {333667, "29.97"}, {166667, "60"}, {400000, "25"}, {20000000, "0.5"}, {417083, "23.98"}};
    for (const auto& c : cases) EXPECT_EQ(FramesPerSecondText(c.interval), c.text) << c.interval;
}

}  // namespace
