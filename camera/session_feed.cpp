#include "camera/session_feed.h"

#include <windows.h>

#include <wtsapi32.h>

#include <new>
#include <string>

#include "camera/feed_reader.h"

namespace {

// One string of a session's information, or empty.
std::wstring SessionText(std::uint32_t session, WTS_INFO_CLASS what) {
    wchar_t* text = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &text, &bytes) || text == nullptr) {
        return {};
    }
    std::wstring copy(text);
    WTSFreeMemory(text);
    return copy;
}

}  // namespace

std::uint32_t ConsoleSession() { return WTSGetActiveConsoleSessionId(); }

bool IsSessionUser(std::uint32_t session, void* sid) {
    // The session's account by name ("DOMAIN\user", the domain being the computer's name for a local
    // or Microsoft account), turned into its SID. Services may ask this of any session; asking for
    // the session's token instead would need a privilege that Local Service lacks.
    const std::wstring user = SessionText(session, WTSUserName);
    if (user.empty() || sid == nullptr || !IsValidSid(sid)) {
        return false;
    }
    const std::wstring domain = SessionText(session, WTSDomainName);
    const std::wstring account = domain.empty() ? user : domain + L"\\" + user;
    alignas(void*) BYTE accountSid[SECURITY_MAX_SID_SIZE];
    DWORD sidBytes = sizeof accountSid;
    wchar_t accountDomain[256];
    DWORD domainChars = 256;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, account.c_str(), accountSid, &sidBytes, accountDomain, &domainChars, &use)) {
        return false;
    }
    return EqualSid(accountSid, sid) != FALSE;
}

std::uint32_t ThisProcessSession() {
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

bool ListSessions(const void* sid, std::vector<SessionOfUser>& sessions) {
    WTS_SESSION_INFOW* listed = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed, &count)) return false;
    const std::uint32_t console = ConsoleSession();
    bool done = true;
    try {
        sessions.clear();
        for (DWORD i = 0; i < count; ++i) {
            SessionOfUser session;
            session.id = listed[i].SessionId;
            session.active = listed[i].State == WTSActive;
            // Only a session that could be shown is looked up: each lookup asks the system's
            // account database, and a listing comes once a second.
            if (session.active || session.id == console)
                session.isUser = IsSessionUser(session.id, const_cast<void*>(sid));
            sessions.push_back(session);
        }
    } catch (const std::bad_alloc&) {
        done = false;
    }
    WTSFreeMemory(listed);
    return done;
}

SessionFacts SessionFacts::OfSystem() { return SessionFacts{ConsoleSession, ThisProcessSession(), ListSessions}; }
