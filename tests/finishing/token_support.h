#pragma once
// Tokens for the tests of the desktop user's writes and of the launches, and
// the token facts that the sample programs record, read apart from the code
// under test (Windows directly).
//
// What Wine shows of tokens: every process of the prefix, its shell
// included, runs with the full (elevated) half of a split token; the limited
// half is there as its linked token. TokenElevation tells the two apart,
// CreateRestrictedToken's deny-only groups and deleted privileges show in
// the new token, and every integrity level reads as high.

#include "platform/unique_resource.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <map>
#include <string>
#include <vector>

namespace tokens
{

// The group that marks a token a thread can be seen to carry: LOCAL.
constexpr wchar_t markerGroup[] = L"S-1-2-0";
// What a launch and an impersonation with the held token need, no more.
constexpr DWORD desktopTokenAccess = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY;

inline std::vector<unsigned char> information(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size))
        buffer.clear();
    return buffer;
}

inline std::wstring sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return L"?";
    const platform::UniqueLocalMemory owner(text);
    return text;
}

// A token's groups: SID text to attributes.
inline std::map<std::wstring, DWORD> groupsOf(HANDLE token)
{
    std::map<std::wstring, DWORD> groups;
    const std::vector<unsigned char> buffer = information(token, TokenGroups);
    if (buffer.empty())
        return groups;
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < list->GroupCount; ++i)
        groups[sidText(list->Groups[i].Sid)] = list->Groups[i].Attributes;
    return groups;
}

inline platform::UniqueHandle ownToken()
{
    platform::UniqueHandle token;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, token.put());
    return token;
}

// A primary copy of our own token with the marker group for deny only, with
// the access the installer's copy of the shell's token has.
inline platform::UniqueHandle markedToken()
{
    const platform::UniqueHandle own = ownToken();
    platform::UniqueLocalMemory marker;
    platform::UniqueHandle restricted;
    platform::UniqueHandle marked;
    if (!::ConvertStringSidToSidW(markerGroup, marker.put()))
        return {};
    SID_AND_ATTRIBUTES disabled = {marker.get(), 0};
    if (!::CreateRestrictedToken(own.get(), 0, 1, &disabled, 0, nullptr, 0, nullptr, restricted.put())
        || !::DuplicateTokenEx(restricted.get(), desktopTokenAccess, nullptr, SecurityImpersonation, TokenPrimary,
                               marked.put()))
        return {};
    return marked;
}

// The limited half of our split token as a primary token: what a desktop
// user's shell carries on Windows, where Wine's shell carries the full half.
inline platform::UniqueHandle limitedToken()
{
    const platform::UniqueHandle own = ownToken();
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    if (!::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof(linked), &size))
        return {};
    const platform::UniqueHandle owner(linked.LinkedToken);
    platform::UniqueHandle limited;
    ::DuplicateTokenEx(owner.get(), desktopTokenAccess, nullptr, SecurityImpersonation, TokenPrimary, limited.put());
    return limited;
}

enum class ThreadToken
{
    none,    // the thread impersonates nobody: our own token applies
    marked,  // the thread impersonates the marked token
    other
};

inline const char* nameOf(ThreadToken token)
{
    return token == ThreadToken::none ? "none" : token == ThreadToken::marked ? "marked" : "other";
}

inline ThreadToken threadToken()
{
    platform::UniqueHandle token;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()))
        return ThreadToken::none;
    const auto groups = groupsOf(token.get());
    const auto marker = groups.find(markerGroup);
    return marker != groups.end() && (marker->second & SE_GROUP_USE_FOR_DENY_ONLY) != 0 ? ThreadToken::marked
                                                                                        : ThreadToken::other;
}

// ---- the facts a sample program records about its token (sample/evidence.h) ----

using Record = std::map<std::wstring, std::wstring>;

// "<name>:<hex attributes>" items joined by commas.
inline std::map<std::wstring, DWORD> recordedList(const Record& record, const wchar_t* key)
{
    std::map<std::wstring, DWORD> items;
    const auto found = record.find(key);
    if (found == record.end())
        return items;
    const std::wstring& text = found->second;
    for (size_t start = 0; start < text.size();)
    {
        size_t end = text.find(L',', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring item = text.substr(start, end - start);
        const size_t colon = item.rfind(L':');
        if (colon != std::wstring::npos)
            items[item.substr(0, colon)] = std::wcstoul(item.c_str() + colon + 1, nullptr, 16);
        start = end + 1;
    }
    return items;
}

// The check a launched product is judged by, on the facts Wine can show.
inline bool isNotElevated(const Record& record)
{
    const auto found = record.find(L"elevated");
    return found != record.end() && found->second == L"0";
}

}  // namespace tokens
