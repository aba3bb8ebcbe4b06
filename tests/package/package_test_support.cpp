#include "tests/package/package_test_support.h"

#include "platform/win32_api.h"
#include "tests/support/files.h"

#include <atomic>
#include <cwchar>
#include <filesystem>

namespace packagetest
{
namespace
{

std::wstring uniqueName(const wchar_t* kind)
{
    static std::atomic<int> counter{0};
    return std::wstring(L"plovix-package-test-") + kind + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
        + std::to_wstring(++counter);
}

}  // namespace

std::wstring fixture(const std::wstring& name)
{
    return testsupport::besideTest(L"fixtures\\" + name);
}

// The ready event exists before the child starts, which opens it.
FileHolder::FileHolder(const std::wstring& path, bool shareDelete)
    : readyName(uniqueName(L"ready")), releaseName(uniqueName(L"release")),
      ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str())),
      child(testsupport::thisProgram(),
            std::wstring(holdFileSwitch) + L" \"" + path + L"\" " + (shareDelete ? L"rd" : L"r") + L" " + readyName
                + L" " + releaseName)
{
    if (!child.started())
        return;
    const HANDLE waitFor[] = {ready.get(), child.handle()};
    isHolding = ::WaitForMultipleObjects(2, waitFor, FALSE, 20000) == WAIT_OBJECT_0;
}

// A child that does not let go in time is ended by its ChildProcess.
FileHolder::~FileHolder()
{
    if (!child.started())
        return;
    platform::UniqueHandle release(::OpenEventW(EVENT_MODIFY_STATE, FALSE, releaseName.c_str()));
    if (release)
        ::SetEvent(release.get());
    child.waitForExit(20000);
}

int holdFile(const std::wstring& path, const std::wstring& share, const std::wstring& readyName,
             const std::wstring& releaseName)
{
    platform::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    const DWORD shareMode = FILE_SHARE_READ | (share == L"rd" ? FILE_SHARE_DELETE : 0);
    platform::UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    platform::UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName.c_str()));
    if (!file || !release || !ready)
        return 2;
    ::SetEvent(ready.get());
    return ::WaitForSingleObject(release.get(), 60000) == WAIT_OBJECT_0 ? 0 : 3;
}

}  // namespace packagetest
