#include "tests/support/handed_out_security.h"

#include "platform/unique_resource.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <vector>

namespace testsupport
{
namespace
{

struct Descriptors
{
    std::mutex mutex;
    std::map<HANDLE, std::wstring> openedPaths;
    std::map<std::wstring, const wchar_t*> byPath;  // lower case
    const wchar_t* elsewhere = nullptr;
};

Descriptors& descriptors()
{
    static Descriptors instance;
    return instance;
}

std::wstring lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

const char* CDECL notWine()
{
    return nullptr;
}

HANDLE WINAPI recordingCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model)
{
    const HANDLE file = ::CreateFileW(path, access, share, security, disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE)
    {
        Descriptors& d = descriptors();
        std::lock_guard<std::mutex> lock(d.mutex);
        d.openedPaths[file] = lowered(path);
    }
    return file;
}

DWORD handOutDescriptor(const wchar_t* sddl, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor)
{
    if (sddl == nullptr)
        return ERROR_ACCESS_DENIED;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor, nullptr))
        return ::GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    *owner = nullptr;
    *dacl = nullptr;
    ::GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    ::GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    if (!present)
        *dacl = nullptr;
    return ERROR_SUCCESS;
}

DWORD WINAPI handedOutSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner,
                                   PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)
{
    const wchar_t* sddl = nullptr;
    {
        Descriptors& d = descriptors();
        std::lock_guard<std::mutex> lock(d.mutex);
        const auto opened = d.openedPaths.find(object);
        const auto given = opened != d.openedPaths.end() ? d.byPath.find(opened->second) : d.byPath.end();
        if (given == d.byPath.end() && d.elsewhere == nullptr)
            return ::GetSecurityInfo(object, type, wanted, owner, group, dacl, sacl, descriptor);
        sddl = given != d.byPath.end() ? given->second : d.elsewhere;
    }
    return handOutDescriptor(sddl, owner, dacl, descriptor);
}

}  // namespace

std::wstring ownUserSid()
{
    platform::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    std::vector<unsigned char> user(256);
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size))
        return {};
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
        return {};
    const std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

HandedOutSecurity::HandedOutSecurity()
{
    clear();
    auto& api = platform::win32();
    api.CreateFileW = &recordingCreateFile;
    api.GetSecurityInfo = &handedOutSecurityInfo;
    api.wine_get_version = &notWine;
}

HandedOutSecurity::~HandedOutSecurity()
{
    clear();
}

void HandedOutSecurity::handOut(const std::wstring& path, const wchar_t* sddl)
{
    Descriptors& d = descriptors();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.byPath[lowered(path)] = sddl;
}

void HandedOutSecurity::handOutElsewhere(const wchar_t* sddl)
{
    Descriptors& d = descriptors();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.elsewhere = sddl;
}

void HandedOutSecurity::clear()
{
    Descriptors& d = descriptors();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.openedPaths.clear();
    d.byPath.clear();
    d.elsewhere = nullptr;
}

}  // namespace testsupport
