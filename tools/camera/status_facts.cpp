#include "tools/camera/status_facts.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>

#include "base/unique_handle.h"
#include "camera/class_ids.h"
#include "camera/feed_reader.h"
#include "camera/feed_trust_rules.h"
#include "camera/options_file.h"
#include "camera/picture_file_read.h"
#include "camera/placeholder.h"
#include "camera/settings.h"
#include "camera/user_class_id.h"
#include "camera/user_class_keys.h"
#include "sdk/trust/feed_object.h"
#include "sdk/vcam_feed_format.h"
#include "tools/producer/wide_text.h"

namespace {

// The video input device category, where the filter mapper lists DirectShow cameras.
constexpr wchar_t kVideoInputCategory[] = L"{860BB310-5D01-11D0-BD3B-00A0C911CE86}";

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

bool KeyExists(HKEY root, const std::wstring& name, REGSAM view) {
    Base::UniqueHkey key;
    return RegOpenKeyExW(root, name.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) == ERROR_SUCCESS;
}

// The machine's registration of a class in one registry view: the file its InprocServer32 names.
RegistrationFacts RegistrationOf(const std::wstring& classText, REGSAM view) {
    RegistrationFacts facts;
    Base::UniqueHkey key;
    const std::wstring name = L"SOFTWARE\\Classes\\CLSID\\" + classText + L"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS)
        return facts;
    wchar_t path[MAX_PATH + 1] = {};
    DWORD bytes = sizeof path - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || path[0] == L'\0')
        return facts;
    wchar_t expanded[MAX_PATH + 1] = {};
    if (ExpandEnvironmentStringsW(path, expanded, MAX_PATH + 1) == 0) return facts;
    facts.registered = true;
    facts.path = Utf8FromWide(expanded);
    const DWORD attributes = GetFileAttributesW(expanded);
    facts.fileExists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Applications find the camera through the device enumerator, which reads the category's entries
    // as HKEY_CLASSES_ROOT shows them: the machine's, and the user's over them.
    facts.listed = KeyExists(HKEY_CLASSES_ROOT,
                             std::wstring(L"CLSID\\") + kVideoInputCategory + L"\\Instance\\" + classText, view);
    return facts;
}

bool IsWindows64Bit() {
    SYSTEM_INFO system = {};
    GetNativeSystemInfo(&system);
    return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
           system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

std::wstring FolderOf(const std::wstring& file) {
    const std::size_t separator = file.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : file.substr(0, separator);
}

PlaceholderFacts PlaceholderIn(const std::wstring& folder) {
    PlaceholderFacts facts;
    const std::wstring path = folder + L"\\" + kPlaceholderFileName;
    facts.path = Utf8FromWide(path.c_str());
    const PictureFileRead file = ReadPictureFile(path.c_str());
    if (file.read == Base::FileRead::Missing) return facts;
    if (!file.Usable()) {
        facts.state = PlaceholderFacts::State::Refused;
        facts.problem = DescribePictureFileRead(file);
        return facts;
    }
    PlaceholderPicture picture;
    if (!DecodePlaceholderFile(path.c_str(), picture)) {
        facts.state = PlaceholderFacts::State::Undecodable;
        return facts;
    }
    facts.state = PlaceholderFacts::State::Usable;
    facts.width = picture.width;
    facts.height = picture.height;
    return facts;
}

ArchitectureFacts ArchitectureOf(const char* name, bool expected, REGSAM view) {
    ArchitectureFacts facts;
    facts.name = name;
    facts.expected = expected;
    facts.directShow = RegistrationOf(GuidText(CLSID_VostrelanVirtualCamera), view);
    if (!facts.directShow.registered) return facts;
    const std::wstring folder = FolderOf(WideFromUtf8(facts.directShow.path));
    const std::wstring settings = SettingsFilePath(folder);
    facts.settingsPath = Utf8FromWide(settings.c_str());
    facts.settingsFile = ReadSettingsFile(settings);
    facts.placeholder = PlaceholderIn(folder);
    return facts;
}

std::string AccountOf(PSID sid) {
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        return domain[0] != L'\0' ? Utf8FromWide(domain) + "\\" + Utf8FromWide(name) : Utf8FromWide(name);
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    const std::string shown = Utf8FromWide(text);
    LocalFree(text);
    return shown;
}

bool IsOwnerTheCameraTrusts(PSID owner) {
    VcamSid user, defaultOwner, given;
    const DWORD bytes = GetLengthSid(owner);
    if (!vcam_read_process_owners(&user, &defaultOwner) || bytes > VCAM_SID_MAX_BYTES ||
        vcam_parse_sid(static_cast<const uint8_t*>(owner), bytes, &given) != bytes)
        return false;
    return IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
           vcam_sid_equal(&given, &user) || vcam_sid_equal(&given, &defaultOwner);
}

// Who made the feed, and, for one the camera did not open, why it does not read it.
void LookAtFeedObject(ProducerFacts& producer, bool opened) {
    Base::UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, VCAM_FEED_NAME));
    if (!mapping) {
        if (GetLastError() == ERROR_ACCESS_DENIED && !opened) {
            producer.presence = ProducerFacts::Presence::Refused;
            producer.why = "this user may not even look at it: a producer started as administrator or by another user "
                           "made it";
        }
        return;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mapping.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) == ERROR_SUCCESS) {
        const Base::UniqueLocalMemory freeDescriptor(descriptor);
        if (owner != nullptr) producer.owner = AccountOf(owner);
        if (!opened && owner != nullptr && !IsOwnerTheCameraTrusts(owner))
            producer.why = "it belongs to " + producer.owner + ", not to this user, SYSTEM or the administrators";
    }
    if (opened) return;
    producer.presence = ProducerFacts::Presence::Refused;
    if (!producer.why.empty()) return;
    VcamSecurityFacts security;
    if (vcam_read_object_security(mapping.Get(), &security)) {
        switch (JudgeFeedSecurity(security, vcam_process_integrity())) {
            case FeedSecurityVerdict::WritableByOthers:
                producer.why = "others besides its owner may write it";
                return;
            case FeedSecurityVerdict::LabelBelowHost:
                producer.why = "it was made at a lower integrity level than this program's (a sandboxed program's)";
                return;
            case FeedSecurityVerdict::Trusted: break;
        }
    }
    producer.why = "it cannot be mapped, or a file backs it rather than the paging file";
}

// The feed as a camera of this session finds it; a running producer is watched for up to two of its
// frames (at most half a second) to tell whether it still publishes.
ProducerFacts LookAtProducer() {
    ProducerFacts producer;
    FeedReader feed;
    producer.feed.state = feed.State();
    producer.feed.exists = feed.IsOpen();
    if (producer.feed.exists) {
        producer.presence = ProducerFacts::Presence::Open;
        producer.feed.settings = feed.Settings();
        std::uint32_t first = 0, now = 0;
        std::int64_t interval = 0;
        if (producer.feed.state == VCAM_STATE_RUNNING && feed.PublishState(first, interval)) {
            const ULONGLONG until = GetTickCount64() + ULONGLONG(std::min<std::int64_t>(500, 2 * interval / 10000 + 20));
            while (!producer.publishing && GetTickCount64() < until) {
                Sleep(5);
                producer.publishing = feed.PublishState(now, interval) && now != first;
            }
        }
        feed.Close();
    }
    LookAtFeedObject(producer, producer.feed.exists);
    return producer;
}

// Each user the machine's list names, and the class of their Windows 11 camera as the registry
// has it: the class factory serves it only when it names the SID whose class it is.
std::vector<UserCameraFacts> LookAtUsersCameras() {
    std::vector<UserCameraFacts> users;
    for (const ListedUser& listed : ListedUsers()) {
        UserCameraFacts user;
        user.account = Utf8FromWide(listed.account.c_str());
        user.sid = Utf8FromWide(listed.sid.c_str());
        const std::wstring classText = UserClassText(listed.sid);
        Uuid id;
        if (!classText.empty() && UserSourceClassId(listed.sid, id)) {
            user.classId = Utf8FromWide(classText.c_str());
            user.registration = RegistrationOf(classText, KEY_WOW64_64KEY);
            std::wstring named;
            user.namesUser = user.registration.registered &&
                             FindUserClass(GuidOf(id), WideFromUtf8(user.registration.path), named) &&
                             named == listed.sid;
        }
        users.push_back(user);
    }
    return users;
}

}  // namespace

StatusFacts GatherStatusFacts() {
    StatusFacts facts;
    const bool windows64 = IsWindows64Bit();
    // On 32-bit Windows there is one registry view, and no 64-bit camera to look for.
    if (windows64) {
        facts.architectures.push_back(ArchitectureOf("64-bit", true, KEY_WOW64_64KEY));
    } else {
        ArchitectureFacts none;
        none.name = "64-bit";
        none.expected = false;
        facts.architectures.push_back(none);
    }
    facts.architectures.push_back(ArchitectureOf("32-bit", true, windows64 ? KEY_WOW64_32KEY : 0));
    if (windows64) {
        facts.windows11.mediaSource = RegistrationOf(kMediaSourceClassIdText, KEY_WOW64_64KEY);
        facts.windows11.users = LookAtUsersCameras();
    }
    const std::wstring options = OptionsFilePath();
    facts.optionsPath = Utf8FromWide(options.c_str());
    facts.optionsFile = ReadOptionsFile(options);
    facts.producer = LookAtProducer();
    return facts;
}
