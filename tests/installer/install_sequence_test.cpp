// The whole installation from startInstallation on, on the controller's real
// worker thread, with the sample package embedded in this program as the
// installer's resource 102, installing into a scratch folder.
#include "installer/installer_app.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/delivered_events.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace
{

using namespace packagetest;
using namespace testsupport;

constexpr wchar_t productKey[] = L"Software\\Tavrenco\\Plovix";

// The product key's "InstallPath", which the controller reads at start, set
// for the object's lifetime and then put back as it was. (Redirecting the
// whole machine root instead would hide what Direct3D needs when JUCE opens
// its first window.)
class ScopedInstallPath
{
public:
    explicit ScopedInstallPath(const std::wstring& path)
    {
        wchar_t buffer[MAX_PATH] = {};
        DWORD size = sizeof(buffer);
        hadValue = ::RegGetValueW(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", RRF_RT_REG_SZ, nullptr, buffer,
                                  &size) == ERROR_SUCCESS;
        previous = buffer;
        isSet = write(path);
    }

    ~ScopedInstallPath()
    {
        if (hadValue)
            write(previous);
        else
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, productKey, L"InstallPath");
    }

    ScopedInstallPath(const ScopedInstallPath&) = delete;
    ScopedInstallPath& operator=(const ScopedInstallPath&) = delete;

    bool set() const { return isSet; }

private:
    static bool write(const std::wstring& path)
    {
        const auto bytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
        return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", REG_SZ, path.c_str(), bytes) ==
               ERROR_SUCCESS;
    }

    std::wstring previous;
    bool hadValue = false;
    bool isSet = false;
};

// The sample package as 7-Zip unpacks it, a scratch folder, and the staging
// folders made in a base of the scratch folder's.
class InstallSequence : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(expectedFiles.empty());
        makeTree(stagingBase);
        redirectStagingBase(stagingBase);
    }

    const Tree expected = readTree(testsupport::windowsPathOf(PLOVIX_SAMPLE_EXPECTED));
    const Tree expectedFiles = filesOf(expected);
    ScratchFolder scratch;
    const std::wstring stagingBase = scratch.file(L"staging base");
    platform::ScopedWin32Override override;
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(InstallSequence, InstallsEveryFileAs7ZipUnpacksItAndRemovesTheStagingFolderAtExit)
{
    const std::wstring installDirectory = scratch.file(L"Tavrenco\\Plovix");
    ScopedInstallPath installPath(installDirectory);
    ASSERT_TRUE(installPath.set());

    InstallerApp controller;
    DeliveredEvents recorder;
    controller.run();
    ASSERT_EQ(controller.getInstallDirectory(), installDirectory);
    controller.startInstallation();
    const std::vector<RecordedEvent> events = recorder.untilFinal();
    controller.quitInstaller();

    const auto entries = static_cast<std::uint32_t>(expected.size());
    const auto files = static_cast<std::uint32_t>(expectedFiles.size());
    EXPECT_TRUE(deliveredAsNewest(events, installationSequence(entries, files)));
    EXPECT_EQ(recorder.settle().size(), events.size());
    EXPECT_TRUE(recorder.allOnMessageThread());

    EXPECT_TRUE(filesOf(readTree(installDirectory)) == expectedFiles) << "the installed files differ from 7-Zip's";

    std::vector<std::wstring> made;
    for (const auto& [path, content] : readTree(stagingBase))
        if (path.find(L'\\') == std::wstring::npos)
            made.push_back(path);
    ASSERT_EQ(made.size(), 1u) << "one staging folder";
    const std::wstring staging = stagingBase + L"\\" + made.front();
    // Staging and the directory share a volume: the files were moved out.
    Tree folders = expected;
    for (const auto& [path, content] : expectedFiles)
        folders.erase(path);
    EXPECT_TRUE(readTree(staging) == folders) << "the staging folder stays until exit";
    controller.cleanUp();
    EXPECT_FALSE(pathExists(staging));
}

// What an unattended run needs: the worker's installation and the events'
// handling without the window and its page.
TEST_F(InstallSequence, RunsWithoutAWindow)
{
    InstallerApp controller;
    ASSERT_EQ(controller.validateInstallDirectory(scratch.file(L"Games")), installDirectoryAccepted);
    DeliveredEvents recorder;
    controller.startInstallation();
    const std::vector<RecordedEvent> events = recorder.untilFinal();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, InstallerEvent::InstallComplete);
    EXPECT_TRUE(filesOf(readTree(controller.getInstallDirectory())) == expectedFiles);

    // Each progress and failure event, delivered to the controller's own
    // handler, finds no page to show it on and leaves it at that.
    for (const RecordedEvent& event : events)
        if (event.event != InstallerEvent::InstallComplete)
            handleInstallerEvent(&controller, event.event, event.done, event.total);
    handleInstallerEvent(&controller, InstallerEvent::CopyFailed, 0, 0);
    handleInstallerEvent(&controller, InstallerEvent::PackageDamaged, 0, 0);
    EXPECT_EQ(controller.getMainWindow(), nullptr);
    controller.quitInstaller();
    controller.cleanUp();
    EXPECT_TRUE(readTree(stagingBase).empty()) << "the staging folder goes as usual";
}

} // namespace
