#include "tests/package/package_test_support.h"

#include "platform/unique_resource.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace packagetest
{
namespace
{

std::wstring programPath()
{
    wchar_t buffer[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return buffer;
}

std::wstring uniqueName(const wchar_t* kind)
{
    static std::atomic<int> counter{0};
    return std::wstring(L"plovix-package-test-") + kind + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

std::vector<RecordedEvent>& delivered()
{
    static std::vector<RecordedEvent> events;
    return events;
}

bool& onMessageThreadOnly()
{
    static bool onlyThere = true;
    return onlyThere;
}

void recordEvent(InstallerApp*, InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    onMessageThreadOnly() = onMessageThreadOnly() && juce::MessageManager::existsAndIsCurrentThread();
    delivered().push_back({event, done, total});
}

bool isFinal(InstallerEvent event)
{
    return event == InstallerEvent::PackageDamaged || event == InstallerEvent::CopyFailed ||
           event == InstallerEvent::InstallComplete;
}

} // namespace

std::wstring fixture(const std::wstring& name)
{
    const std::wstring program = programPath();
    return program.substr(0, program.find_last_of(L'\\')) + L"\\fixtures\\" + name;
}

std::string readFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    do
        root = temp + uniqueName(L"folder");
    while (!::CreateDirectoryW(root.c_str(), nullptr) && ::GetLastError() == ERROR_ALREADY_EXISTS);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(root), ignored);
}

Tree readTree(const std::wstring& root, bool filesOnly)
{
    Tree tree;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root), error))
    {
        std::wstring relative = entry.path().wstring().substr(root.size() + 1);
        for (wchar_t& c : relative)
            c = c == L'/' ? L'\\' : c;
        if (entry.is_directory())
        {
            if (!filesOnly)
                tree[relative] = std::nullopt;
        }
        else
        {
            tree[relative] = readFile(entry.path().wstring());
        }
    }
    return tree;
}

Tree filesOf(const Tree& tree)
{
    Tree files;
    for (const auto& [path, content] : tree)
        if (content)
            files[path] = content;
    return files;
}

FileHolder::FileHolder(const std::wstring& path, bool shareDelete) : releaseName(uniqueName(L"release"))
{
    const std::wstring readyName = uniqueName(L"ready");
    platform::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    std::wstring commandLine = L"\"" + programPath() + L"\" " + holdFileSwitch + L" \"" + path + L"\" " +
                               (shareDelete ? L"rd" : L"r") + L" " + readyName + L" " + releaseName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return;
    platform::UniqueHandle thread(info.hThread);
    process = info.hProcess;
    const HANDLE waitFor[] = {ready.get(), info.hProcess};
    isHolding = ::WaitForMultipleObjects(2, waitFor, FALSE, 20000) == WAIT_OBJECT_0;
}

FileHolder::~FileHolder()
{
    if (process == nullptr)
        return;
    platform::UniqueHandle owned(process);
    platform::UniqueHandle release(::OpenEventW(EVENT_MODIFY_STATE, FALSE, releaseName.c_str()));
    if (release)
        ::SetEvent(release.get());
    if (::WaitForSingleObject(owned.get(), 20000) != WAIT_OBJECT_0)
        ::TerminateProcess(owned.get(), 1);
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

std::ostream& operator<<(std::ostream& out, const RecordedEvent& recorded)
{
    static const char* const names[] = {"ExtractionStarted", "ExtractionProgress", "PackageDamaged", "CopyStarted",
                                        "CopyProgress",      "CopyFailed",         "InstallComplete"};
    out << names[static_cast<int>(recorded.event)];
    if (recorded.event == InstallerEvent::ExtractionProgress || recorded.event == InstallerEvent::CopyProgress)
        out << "(" << recorded.done << ", " << recorded.total << ")";
    return out;
}

RecordedEvent started(InstallerEvent event)
{
    return {event, 0, 0};
}

RecordedEvent progress(InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    return {event, done, total};
}

EventRecorder::EventRecorder() : saved(installerEventHandler())
{
    delivered().clear();
    onMessageThreadOnly() = true;
    installerEventHandler() = &recordEvent;
}

EventRecorder::~EventRecorder()
{
    installerEventHandler() = saved;
}

std::vector<RecordedEvent> EventRecorder::untilFinal()
{
    return dispatchUntil([] { return !delivered().empty() && isFinal(delivered().back().event); });
}

std::vector<RecordedEvent> EventRecorder::untilCount(size_t count)
{
    return dispatchUntil([count] { return delivered().size() >= count; });
}

std::vector<RecordedEvent> EventRecorder::settle()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    return dispatchUntil([until] { return std::chrono::steady_clock::now() > until; });
}

bool EventRecorder::allOnMessageThread() const
{
    return onMessageThreadOnly();
}

std::vector<RecordedEvent> EventRecorder::dispatchUntil(const std::function<bool()>& done)
{
    auto* manager = juce::MessageManager::getInstance();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        if (!manager->runDispatchLoopUntil(5))
            break;
    return delivered();
}

} // namespace packagetest
