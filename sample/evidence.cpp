#include "sample/evidence.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <sstream>
#include <vector>

namespace sample
{
namespace
{

struct HandleCloser
{
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle openFile(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring markerFolder()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length
        = GetEnvironmentVariableW(L"PLOVIX_SAMPLE_MARKER_DIR", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length > 0 && length < buffer.size())
        return std::wstring(buffer.data(), length);

    const DWORD moduleLength = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), moduleLength);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring currentDirectory()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    return length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : L"unknown";
}

std::wstring userName()
{
    wchar_t buffer[257] = {};
    DWORD size = ARRAYSIZE(buffer);
    return GetUserNameW(buffer, &size) ? std::wstring(buffer) : L"unknown";
}

std::wstring elevation(HANDLE token)
{
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size))
        return L"unknown";
    return elevation.TokenIsElevated ? L"1" : L"0";
}

// The last sub-authority of the label's SID is the level: 8192 medium, 12288 high.
std::wstring integrityLevel(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0)
        return L"unknown";
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size))
        return L"unknown";
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
    return std::to_wstring(*GetSidSubAuthority(label->Label.Sid, count - 1u));
}

// 1 default (no split token), 2 full (elevated), 3 limited.
std::wstring elevationType(HANDLE token)
{
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size))
        return L"unknown";
    return std::to_wstring(static_cast<int>(type));
}

std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
        buffer.clear();
    return buffer;
}

std::wstring hex(DWORD value)
{
    std::wostringstream text;
    text << L"0x" << std::hex << value;
    return text.str();
}

// "<SID>:<attributes in hex>" for each group, joined by commas.
std::wstring groups(HANDLE token)
{
    const std::vector<unsigned char> buffer = tokenInformation(token, TokenGroups);
    if (buffer.empty())
        return L"unknown";
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    std::wstring text;
    for (DWORD i = 0; i < list->GroupCount; ++i)
    {
        LPWSTR sid = nullptr;
        if (!ConvertSidToStringSidW(list->Groups[i].Sid, &sid))
            return L"unknown";
        text += (i == 0 ? L"" : L",") + std::wstring(sid) + L":" + hex(list->Groups[i].Attributes);
        LocalFree(sid);
    }
    return text;
}

// "<name>:<attributes in hex>" for each privilege, joined by commas.
std::wstring privileges(HANDLE token)
{
    const std::vector<unsigned char> buffer = tokenInformation(token, TokenPrivileges);
    if (buffer.empty())
        return L"unknown";
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    std::wstring text;
    for (DWORD i = 0; i < list->PrivilegeCount; ++i)
    {
        LUID luid = list->Privileges[i].Luid;
        wchar_t name[128] = {};
        DWORD length = ARRAYSIZE(name);
        if (!LookupPrivilegeNameW(nullptr, &luid, name, &length))
            return L"unknown";
        text += (i == 0 ? L"" : L",") + std::wstring(name) + L":" + hex(list->Privileges[i].Attributes);
    }
    return text;
}

}  // namespace

std::wstring processFacts()
{
    HANDLE rawToken = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken);
    const UniqueHandle token(rawToken);

    std::wstring facts;
    facts += L"commandLine=" + std::wstring(GetCommandLineW()) + L"\n";
    facts += L"workingDirectory=" + currentDirectory() + L"\n";
    facts += L"user=" + userName() + L"\n";
    facts += L"elevated=" + (token ? elevation(token.get()) : L"unknown") + L"\n";
    facts += L"integrity=" + (token ? integrityLevel(token.get()) : L"unknown") + L"\n";
    facts += L"elevationType=" + (token ? elevationType(token.get()) : L"unknown") + L"\n";
    facts += L"groups=" + (token ? groups(token.get()) : L"unknown") + L"\n";
    facts += L"privileges=" + (token ? privileges(token.get()) : L"unknown") + L"\n";
    facts += L"pid=" + std::to_wstring(GetCurrentProcessId()) + L"\n";
    return facts;
}

bool writeMarker(const std::wstring& fileName, const std::wstring& text)
{
    const std::wstring path = markerFolder() + L"\\" + fileName;
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const std::string bytes = toUtf8(text);
    {
        const UniqueHandle file = openFile(temporary);
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
            || written != bytes.size())
        {
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace sample
