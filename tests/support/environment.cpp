#include "tests/support/environment.h"

#include <windows.h>

namespace testsupport
{

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value) : name(name)
{
    constexpr DWORD capacity = 32768;
    std::wstring buffer(capacity, L'\0');
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), capacity);
    // A variable set to "" reads as length 0 too; only the error tells it apart.
    hadPrevious = length < capacity && (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND);
    previous.assign(buffer.data(), hadPrevious ? length : 0);
    ::SetEnvironmentVariableW(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    ::SetEnvironmentVariableW(name.c_str(), hadPrevious ? previous.c_str() : nullptr);
}

ScopedUserEnvironmentVariable::ScopedUserEnvironmentVariable(const wchar_t* name, const std::wstring& value)
    : name(name)
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

ScopedUserEnvironmentVariable::~ScopedUserEnvironmentVariable()
{
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", name.c_str());
}

}  // namespace testsupport
