#include "camera/camera_setup.h"

#include "camera/settings_text.h"
#include "sdk/vcam_feed_format.h"

namespace {

// The outcome of a file that was not read whole: missing, or ignored with the reason.
FileOutcome OutcomeOfUnread(const FileFacts& file, std::uint64_t maxBytes) {
    FileOutcome outcome;
    switch (file.state) {
        case FileFacts::State::Missing: outcome.kind = FileOutcome::Kind::Missing; return outcome;
        case FileFacts::State::TooLarge:
            outcome.why.reason = "the file holds " + std::to_string(file.size) + " bytes, more than the " +
                                 std::to_string(maxBytes) + " it may hold";
            break;
        case FileFacts::State::Unreadable:
        case FileFacts::State::Untrusted:
        case FileFacts::State::Read: outcome.why.reason = file.problem; break;
    }
    outcome.kind = FileOutcome::Kind::Ignored;
    return outcome;
}

// The options file's options (or the defaults) and how the file fared.
CameraOptions ReadOptions(const FileFacts& file, FileOutcome& outcome) {
    if (file.state != FileFacts::State::Read) {
        outcome = OutcomeOfUnread(file, kOptionsTextMaxBytes);
        return CameraOptions{};
    }
    OptionsTextVerdict verdict = JudgeOptionsText(file.text);
    if (!verdict.options) {
        outcome = FileOutcome{FileOutcome::Kind::Ignored, std::move(verdict.refusal)};
        return CameraOptions{};
    }
    outcome = FileOutcome{FileOutcome::Kind::Used, {}};
    return *verdict.options;
}

// The settings file's settings, when usable, and how it fared.
std::optional<CameraSettings> ReadSettingsFile(const FileFacts& file, FileOutcome& outcome) {
    if (file.state != FileFacts::State::Read) {
        outcome = OutcomeOfUnread(file, kSettingsTextMaxBytes);
        return std::nullopt;
    }
    SettingsTextVerdict verdict = JudgeCameraSettingsText(file.text);
    outcome = verdict.settings ? FileOutcome{FileOutcome::Kind::Used, {}}
                               : FileOutcome{FileOutcome::Kind::Ignored, std::move(verdict.refusal)};
    return verdict.settings;
}

}  // namespace

CameraSetup ResolveCameraSetup(const CameraSettings& defaults, const FeedFacts& feed, const FileFacts& settingsFile,
                               const FileFacts& optionsFile) {
    CameraSetup setup;
    setup.options = ReadOptions(optionsFile, setup.optionsFile);
    // Where nothing else says a format: the options', else the defaults.
    const CameraSettings fallback = setup.options.HasFormat() ? setup.options.FormatOver(defaults) : defaults;
    const SettingsSource fallbackSource = setup.options.HasFormat() ? SettingsSource::Options : SettingsSource::Defaults;
    setup.settings = fallback;
    setup.source = fallbackSource;

    if (feed.exists) {
        FileOutcome judged;
        const bool read = settingsFile.state != FileFacts::State::Missing;
        if (read) ReadSettingsFile(settingsFile, judged);
        setup.settingsFile.kind = read ? FileOutcome::Kind::NotRead : FileOutcome::Kind::Missing;
        if (read && judged.kind == FileOutcome::Kind::Ignored) setup.settingsFile.why = judged.why;
        if (feed.state == VCAM_STATE_RUNNING && IsUsableCameraSettings(feed.settings)) {
            setup.source = SettingsSource::Producer;
            setup.optionsFormatOverridden = setup.options.HasFormat();
            if (IsOfferableCameraSettings(feed.settings)) {
                setup.settings = feed.settings;
            } else {
                setup.settings.frameInterval = feed.settings.frameInterval;
                setup.producerScaledDown = true;
            }
        }
        return setup;
    }
    if (const std::optional<CameraSettings> fromFile = ReadSettingsFile(settingsFile, setup.settingsFile)) {
        setup.settings = *fromFile;
        setup.source = SettingsSource::SettingsFile;
        setup.optionsFormatOverridden = setup.options.HasFormat();
    }
    return setup;
}

std::string DescribeSettingsSource(SettingsSource source) {
    switch (source) {
        case SettingsSource::Producer: return "the producer";
        case SettingsSource::SettingsFile: return "the settings file";
        case SettingsSource::Options: return "the options";
        case SettingsSource::Defaults: break;
    }
    return "the defaults";
}
