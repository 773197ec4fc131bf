#include "tools/camera/camera_status.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "camera/settings_text.h"
#include "mf/stream_formats.h"
#include "sdk/vcam_feed_format.h"
#include "tools/camera/camera_command.h"

namespace {

constexpr CameraSettings kDefaults{};  // what both cameras start from

// ---- JSON, written by hand: the report is small and its shape fixed.

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class JsonObject {
public:
    JsonObject& Text(const char* key, const std::string& value) { return Raw(key, Quoted(value)); }
    JsonObject& TextOrNull(const char* key, const std::string& value) {
        return Raw(key, value.empty() ? "null" : Quoted(value));
    }
    JsonObject& Flag(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
    JsonObject& Number(const char* key, std::int64_t value) { return Raw(key, std::to_string(value)); }
    JsonObject& Raw(const char* key, const std::string& json) {
        members_ += (members_.empty() ? "" : ", ") + Quoted(key) + ": " + json;
        return *this;
    }
    std::string Json() const { return "{" + members_ + "}"; }

private:
    std::string members_;
};

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
    return out + "]";
}

std::string JsonTexts(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    for (const std::string& text : texts) quoted.push_back(Quoted(text));
    return JsonArray(quoted);
}

// ---- What each part says.

std::string SizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string FormatText(const CameraSettings& settings) {
    return SizeText(settings.width, settings.height) + " at " + FramesPerSecondText(settings.frameInterval) + " fps";
}

JsonObject FormatJson(const CameraSettings& settings) {
    JsonObject json;
    json.Number("width", settings.width).Number("height", settings.height);
    json.Number("frame_interval", settings.frameInterval).Text("fps", FramesPerSecondText(settings.frameInterval));
    return json;
}

const char* OutcomeName(FileOutcome::Kind kind) {
    switch (kind) {
        case FileOutcome::Kind::Used: return "used";
        case FileOutcome::Kind::Missing: return "missing";
        case FileOutcome::Kind::NotRead: return "not read";
        case FileOutcome::Kind::Ignored: return "ignored";
    }
    return "missing";
}

// A file's outcome in the report: its path, state and, when it is or would be ignored, why.
JsonObject FileJson(const std::string& path, const FileOutcome& outcome) {
    JsonObject json;
    json.Text("file", path).Text("state", OutcomeName(outcome.kind));
    if (outcome.why.reason.empty()) return json;
    json.Text("reason", outcome.why.reason).Number("line", outcome.why.line).Number("column", outcome.why.column);
    return json;
}

class Report {
public:
    explicit Report(const StatusFacts& facts) : facts_(facts) {}

    StatusReport Make() {
        line("VostrelanVirtualCamera status");
        std::vector<std::string> cameras, registrations;
        for (const ArchitectureFacts& architecture : facts_.architectures)
            registrations.push_back(Registration(architecture));
        const std::string windows11 = Windows11();
        const std::string options = Options();
        for (const ArchitectureFacts& architecture : facts_.architectures)
            if (architecture.directShow.registered) cameras.push_back(Camera(architecture));
        const std::string producer = Producer();

        StatusReport report;
        const bool anyRegistered = facts_.windows11.mediaSource.registered || registered_ > 0;
        // Without any camera, every other fault follows from that one.
        if (!anyRegistered) problems_ = {"no camera is registered: run the setup (or install.cmd) as administrator"};
        report.exitCode = !anyRegistered ? kCameraNotInstalled : problems_.empty() ? kCameraDone : kCameraAttention;
        if (problems_.empty()) {
            line("All is well.");
        } else {
            line("Needs attention:");
            for (const std::string& problem : problems_) line("  - " + problem);
        }
        report.text = text_;
        report.json = JsonObject()
                          .Number("exit_code", report.exitCode)
                          .Raw("problems", JsonTexts(problems_))
                          .Raw("directshow", JsonArray(registrations))
                          .Raw("media_foundation", windows11)
                          .Raw("options", options)
                          .Raw("cameras", JsonArray(cameras))
                          .Raw("producer", producer)
                          .Json() +
                      "\n";
        return report;
    }

private:
    void line(const std::string& text) { text_ += text + "\n"; }
    void problem(const std::string& text) { problems_.push_back(text); }

    std::string Registration(const ArchitectureFacts& architecture) {
        const RegistrationFacts& registration = architecture.directShow;
        const std::string who = "the " + architecture.name + " DirectShow camera";
        JsonObject json;
        json.Text("architecture", architecture.name).Flag("registered", registration.registered);
        if (!registration.registered) {
            line("DirectShow camera, " + architecture.name + ": not registered");
            if (architecture.expected)
                problem(who + " is not registered: " + architecture.name +
                        " applications do not list it; run the setup again");
            return json.Json();
        }
        ++registered_;
        json.Text("dll", registration.path).Flag("dll_exists", registration.fileExists).Flag("listed", registration.listed);
        line("DirectShow camera, " + architecture.name + ": " + registration.path +
             (registration.listed ? "" : " (not listed among the video input devices)"));
        if (!registration.fileExists) problem(who + "'s DLL " + registration.path + " is not there: run the setup again");
        if (!registration.listed)
            problem(who + " is not listed among the video input devices: applications do not see it; run the setup again");
        return json.Json();
    }

    std::string Options() {
        const std::string path = facts_.optionsPath.empty() ? "(no ProgramData folder)" : facts_.optionsPath;
        // The same verdict every camera reaches, whatever its architecture.
        const CameraSetup setup = ResolveCameraSetup(kDefaults, FeedFacts{}, FileFacts{}, facts_.optionsFile);
        JsonObject json = FileJson(path, setup.optionsFile);
        const CameraOptions& options = setup.options;
        json.Text("aspect", AspectName(options.picture.aspect))
            .Flag("mirror", options.picture.mirror)
            .Text("scaling", FilterName(options.picture.filter))
            .TextOrNull("size", options.HasSize() ? SizeText(options.width, options.height) : "")
            .TextOrNull("fps", options.HasRate() ? RateText(options.rate) : "");
        switch (setup.optionsFile.kind) {
            case FileOutcome::Kind::Used: line("Options " + path + ": " + DescribeOptions(options)); break;
            case FileOutcome::Kind::Ignored:
                line("Options " + path + ": ignored (" + DescribeTextRefusal(setup.optionsFile.why) +
                     "); the defaults apply: " + DescribeOptions(options));
                problem("the options file " + path + " is ignored: " + DescribeTextRefusal(setup.optionsFile.why));
                break;
            default: line("Options " + path + ": none there; the defaults apply: " + DescribeOptions(options)); break;
        }
        return json.Json();
    }

    // What an application of this architecture gets, and why.
    std::string Camera(const ArchitectureFacts& architecture) {
        const std::string& name = architecture.name;
        const FeedFacts feed = facts_.producer.presence == ProducerFacts::Presence::Open ? facts_.producer.feed : FeedFacts{};
        const CameraSetup setup = ResolveCameraSetup(kDefaults, feed, architecture.settingsFile, facts_.optionsFile);

        std::string starts = name + " applications get NV12 " + FormatText(setup.settings) + " first, from " +
                             DescribeSettingsSource(setup.source);
        if (setup.producerScaledDown)
            starts += " (its " + SizeText(feed.settings.width, feed.settings.height) +
                      " frames are above what the camera offers, and are scaled down)";
        if (setup.optionsFormatOverridden) starts += "; the options' size and rate give way to it";
        line(starts);

        const FileOutcome& settings = setup.settingsFile;
        const std::string settingsAt = "  settings file " + architecture.settingsPath + ": ";
        switch (settings.kind) {
            case FileOutcome::Kind::Used: line(settingsAt + "in use"); break;
            case FileOutcome::Kind::Missing: line(settingsAt + "none there"); break;
            case FileOutcome::Kind::NotRead:
                line(settingsAt + "not read while a producer's feed exists" +
                     (settings.why.reason.empty() ? "" : "; it would be ignored (" + DescribeTextRefusal(settings.why) + ")"));
                break;
            case FileOutcome::Kind::Ignored: line(settingsAt + "ignored (" + DescribeTextRefusal(settings.why) + ")"); break;
        }
        if (!settings.why.reason.empty())
            problem("the " + name + " settings file " + architecture.settingsPath + " is ignored: " +
                    DescribeTextRefusal(settings.why));

        const PlaceholderFacts& placeholder = architecture.placeholder;
        JsonObject picture;
        picture.Text("file", placeholder.path);
        const std::string pictureAt = "  placeholder " + placeholder.path + ": ";
        switch (placeholder.state) {
            case PlaceholderFacts::State::Usable:
                line(pictureAt + "in use (" + SizeText(std::int32_t(placeholder.width), std::int32_t(placeholder.height)) + ")");
                picture.Text("state", "in use").Number("width", placeholder.width).Number("height", placeholder.height);
                break;
            case PlaceholderFacts::State::Missing:
                line(pictureAt + "none there; without a producer the camera shows grey");
                picture.Text("state", "missing");
                break;
            case PlaceholderFacts::State::Refused:
            case PlaceholderFacts::State::Undecodable: {
                const std::string why =
                    placeholder.state == PlaceholderFacts::State::Refused ? placeholder.problem : "it cannot be decoded";
                line(pictureAt + "not shown (" + why + "); without a producer the camera shows grey");
                problem("the " + name + " placeholder " + placeholder.path + " is not shown: " + why);
                picture.Text("state", "refused").Text("reason", why);
                break;
            }
        }
        return JsonObject()
            .Text("architecture", name)
            .Raw("format", FormatJson(setup.settings).Json())
            .Text("format_from", DescribeSettingsSource(setup.source))
            .Flag("producer_scaled_down", setup.producerScaledDown)
            .Raw("settings_file", FileJson(architecture.settingsPath, settings).Json())
            .Raw("placeholder", picture.Json())
            .Json();
    }

    std::string Windows11() {
        const Windows11Facts& facts = facts_.windows11;
        const RegistrationFacts& source = facts.mediaSource;
        const bool available = facts.unavailable.empty();
        JsonObject json;
        json.Flag("registered", source.registered);
        if (source.registered) json.Text("dll", source.path).Flag("dll_exists", source.fileExists);
        line("Media Foundation class: " +
             (source.registered ? source.path + (source.fileExists ? "" : " (the file is not there)") : "not registered"));
        if (available && !source.registered)
            problem("the Media Foundation class is not registered: register the 64-bit DLL (run the setup again)");
        else if (available && !source.fileExists)
            problem("the Media Foundation class names " + source.path + ", which is not there: run the setup again");

        // The users' cameras' classes are the machine's registry whatever this Windows is; only a
        // Windows that can have the cameras makes their faults a problem.
        std::vector<std::string> users;
        bool yourEntry = false, yourClass = false;
        for (const UserCameraFacts& user : facts.users) {
            const std::string fault = UserClassFault(user);
            line("Windows 11 camera of " + user.account + " (" + user.sid + "): " +
                 (user.classId.empty() ? "no class" : "class " + user.classId) +
                 (user.registration.registered ? ", served by " + user.registration.path : "") +
                 (fault.empty() ? "" : " (" + fault + ")"));
            if (available && !fault.empty())
                problem("the class of " + user.account + "'s Windows 11 camera " + fault +
                        ": run the setup again, or x64\\vcam-camera.exe --add-user \"" + user.account +
                        "\" as administrator");
            yourEntry = yourEntry || user.you;
            yourClass = yourClass || (user.you && fault.empty());
            JsonObject entry;
            entry.Text("account", user.account).Text("sid", user.sid).TextOrNull("class", user.classId);
            entry.Flag("registered", user.registration.registered);
            if (user.registration.registered)
                entry.Text("dll", user.registration.path).Flag("dll_exists", user.registration.fileExists);
            users.push_back(entry.Flag("served", fault.empty()).Flag("you", user.you).Json());
        }
        if (facts.users.empty()) line("Windows 11 cameras: no user's camera is registered");
        json.Raw("users", JsonArray(users)).TextOrNull("you", facts.you);

        if (!available) {
            line("Windows 11 camera: not available: " + facts.unavailable);
            return json.Text("windows11_camera", "unavailable").Text("reason", facts.unavailable).Json();
        }
        json.Raw("listed", JsonTexts(facts.listed));
        for (const std::string& listed : facts.listed) line("Windows 11 camera: listed: " + listed);
        const std::string you = facts.you.empty() ? "this user" : facts.you;
        if (facts.listed.empty()) line("Windows 11 camera: not installed for " + you);
        // A class of theirs that is damaged is said above.
        if (!yourEntry) {
            problem("the class of " + you + "'s Windows 11 camera is not registered: an administrator runs "
                    "x64\\vcam-camera.exe --add-user \"" + you + "\" (the setup does for the user at the console)");
        } else if (yourClass && facts.listed.empty()) {
            problem("the Windows 11 camera of " + you + " is not installed: run x64\\vcam-camera.exe --install (no "
                    "administrator needed), or sign in again");
        }
        return json.Text("windows11_camera", facts.listed.empty() ? "not installed" : "listed").Json();
    }

    // Why the DLL does not serve a user's class (empty when it does): the class factory serves a
    // class only when its key names the DLL and the SID whose class it is.
    std::string UserClassFault(const UserCameraFacts& user) const {
        const RegistrationFacts& source = facts_.windows11.mediaSource;
        if (user.classId.empty()) return "cannot be found: the list names no SID in the system's writing";
        if (!user.registration.registered) return "is not registered";
        if (!user.registration.fileExists) return "names " + user.registration.path + ", which is not there";
        if (!user.namesUser) return "does not name this user's SID";
        if (source.registered && !SamePath(user.registration.path, source.path))
            return "names " + user.registration.path + ", not the Media Foundation class's DLL";
        return {};
    }

    // Windows compares file names without regard to case (ASCII here: the registry's paths).
    static bool SamePath(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    std::string Producer() {
        const ProducerFacts& producer = facts_.producer;
        JsonObject json;
        const std::string owner = producer.owner.empty() ? "" : ", owned by " + producer.owner;
        switch (producer.presence) {
            case ProducerFacts::Presence::None:
                line("Producer: none (no feed)");
                return json.Text("state", "none").Json();
            case ProducerFacts::Presence::Refused:
                line("Producer: a feed exists that the camera does not read" + owner + " (" + producer.why + ")");
                problem("the feed is not read: " + producer.why);
                return json.Text("state", "refused").Text("reason", producer.why).TextOrNull("owner", producer.owner).Json();
            case ProducerFacts::Presence::Open: break;
        }
        json.TextOrNull("owner", producer.owner);
        const FeedFacts& feed = producer.feed;
        if (feed.state == VCAM_STATE_CLOSED) {
            line("Producer: closed its feed" + owner + "; the cameras show the placeholder");
            return json.Text("state", "closed").Json();
        }
        if (feed.state != VCAM_STATE_RUNNING) {
            line("Producer: not ready (state " + std::to_string(feed.state) + ")" + owner);
            return json.Text("state", "not ready").Number("state_word", feed.state).Json();
        }
        if (!IsUsableCameraSettings(feed.settings)) {
            const std::string why = "its header says " + SizeText(feed.settings.width, feed.settings.height) +
                                    " every " + std::to_string(feed.settings.frameInterval) +
                                    " x 100 ns: even sizes of 2 to 16384 and an interval of 10000 to 100000000 are used";
            line("Producer: running, but " + why + owner);
            problem("the producer's feed is not used: " + why);
            return json.Text("state", "unusable").Text("reason", why).Json();
        }
        line("Producer: running, " + FormatText(feed.settings) +
             (producer.publishing ? ", publishing" : ", not publishing (its frames do not change)") + owner);
        return json.Text("state", "running")
            .Raw("format", FormatJson(feed.settings).Json())
            .Flag("publishing", producer.publishing)
            .Json();
    }

    const StatusFacts& facts_;
    std::string text_;
    std::vector<std::string> problems_;
    int registered_ = 0;
};

}  // namespace

std::string FramesPerSecondText(std::int64_t frameInterval) {
    const FrameRate rate = FrameRateOf(frameInterval);
    if (rate.denominator == 0) return "?";
    if (rate.denominator == 1) return std::to_string(rate.numerator);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(rate.numerator) / double(rate.denominator));
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

StatusReport ReportStatus(const StatusFacts& facts) { return Report(facts).Make(); }
