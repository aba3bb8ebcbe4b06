// The whole installation from startInstallation on, on the controller's real
// worker thread, with the sample package embedded in this program as the
// installer's resource 102, installing into a scratch folder.
#include "installer/installer_app.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/delivered_events.h"
#include "tests/support/files.h"
#include "tests/support/installation_record_check.h"
#include "tests/support/redirected_folders.h"
#include "tests/support/registry.h"
#include "tests/support/staging_folders.h"
#include "tests/support/trees.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <vector>

using installer::handleInstallerEvent;
using installer::InstallerApp;
using package::InstallerEvent;
using steps::installDirectoryAccepted;

namespace
{

using namespace packagetest;
using namespace testsupport;

constexpr wchar_t productKey[] = L"Software\\Tavrenco\\Plovix";

// The installed tree beside the installation record, which must be there.
Tree withoutTheRecord(Tree tree)
{
    EXPECT_EQ(tree.erase(L"installation.record"), 1u) << "no installation record";
    return tree;
}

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
        hadValue = ::RegGetValueW(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", RRF_RT_REG_SZ, nullptr, buffer, &size)
            == ERROR_SUCCESS;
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
        return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", REG_SZ, path.c_str(), bytes)
            == ERROR_SUCCESS;
    }

    std::wstring previous;
    bool hadValue = false;
    bool isSet = false;
};

// The sample package as 7-Zip unpacks it, a scratch folder, and the places
// earlier installers made their staging folders in, inside it.
class InstallSequence : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(expectedFiles.empty());
        makeTree(windowsFolder + L"\\SystemTemp");
        makeTree(programFilesFolder);
    }

    const Tree expected = readTree(testsupport::windowsPathOf(PLOVIX_SAMPLE_EXPECTED));
    const Tree expectedFiles = filesOf(expected);
    ScratchFolder scratch;
    const std::wstring windowsFolder = scratch.file(L"Windows");
    const std::wstring programFilesFolder = scratch.file(L"Program Files");
    platform::ScopedWin32Override override;
    const RedirectedSystemFolders systemFolders{windowsFolder, programFilesFolder};
    juce::ScopedJuceInitialiser_GUI juce;
};

// Runs ended hard left staging folders: one in this directory (ended while
// unpacking, so without a journal) and one where installers before this one
// made theirs. Both go before the new one is made; the new one goes once
// everything is in.
TEST_F(InstallSequence, InstallsEveryFileAs7ZipUnpacksItWithNoStagingFolderLeft)
{
    const std::wstring installDirectory = scratch.file(L"Tavrenco\\Plovix");
    ScopedInstallPath installPath(installDirectory);
    ASSERT_TRUE(installPath.set());
    const std::wstring leftover = installDirectory + L"\\Install-Plovix-00112233445566778899aabbccddeeff";
    const std::wstring earlier = windowsFolder + L"\\SystemTemp\\Install-Plovix-00112233445566778899aabbccddeeff";
    for (const std::wstring& folder : {leftover, earlier})
    {
        makeTree(folder + L"\\unpacked\\0.1.6");
        ASSERT_TRUE(writeFile(folder + L"\\unpacked\\0.1.6\\half.dll", "half written"));
    }

    InstallerApp controller;
    DeliveredEvents recorder;
    controller.run();
    ASSERT_EQ(controller.getInstallDirectory(), installDirectory);
    controller.startInstallation();
    const std::vector<RecordedEvent> events = recorder.untilFinal();
    controller.quitInstaller();

    const auto entries = static_cast<std::uint32_t>(expected.size());
    std::uint32_t topLevel = 1;  // the installation record, switched in with the package
    for (const auto& [path, content] : expected)
        topLevel += path.find(L'\\') == std::wstring::npos ? 1 : 0;
    EXPECT_TRUE(deliveredAsNewest(events, installationSequence(entries, topLevel)));
    EXPECT_EQ(recorder.settle().size(), events.size());
    EXPECT_TRUE(recorder.allOnMessageThread());

    EXPECT_TRUE(withoutTheRecord(readTree(installDirectory)) == expected) << "the installed files differ from 7-Zip's";
    EXPECT_TRUE(recordListsTheFiles(installDirectory, expectedFiles));
    EXPECT_TRUE(stagingFolders(installDirectory).empty());
    EXPECT_FALSE(pathExists(earlier));
    controller.cleanUp();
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
    EXPECT_TRUE(filesOf(withoutTheRecord(readTree(controller.getInstallDirectory()))) == expectedFiles);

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
    EXPECT_TRUE(stagingFolders(controller.getInstallDirectory()).empty()) << "the staging folder goes as usual";
}

// Installed once, then into another directory: once the new installation
// is complete the earlier one is gone as its record listed it, a file the
// user added there stays, and the registry names the new directory.
TEST_F(InstallSequence, AnInstallationIntoAnotherDirectoryRemovesTheEarlierOneOnceComplete)
{
    const auto install = [this](const std::wstring& typed) {
        InstallerApp controller;
        controller.readInstallRecords();
        EXPECT_EQ(controller.validateInstallDirectory(typed), installDirectoryAccepted);
        DeliveredEvents recorder;
        controller.startInstallation();
        const std::vector<RecordedEvent> events = recorder.untilFinal();
        EXPECT_EQ(events.back().event, InstallerEvent::InstallComplete);
        controller.quitInstaller();
        controller.cleanUp();
        return controller.getInstallDirectory();
    };
    const std::wstring first = install(scratch.file(L"First"));
    ASSERT_TRUE(recordListsTheFiles(first, expectedFiles));
    ASSERT_TRUE(writeFile(first + L"\\0.1.6\\notes of mine.txt", "the user's"));

    const std::wstring second = install(scratch.file(L"Second"));
    EXPECT_TRUE(withoutTheRecord(readTree(second)) == expected);
    EXPECT_TRUE(recordListsTheFiles(second, expectedFiles));
    EXPECT_TRUE(readTree(first) == (Tree{{L"0.1.6", std::nullopt}, {L"0.1.6\\notes of mine.txt", "the user's"}}))
        << "what the earlier installation placed is gone, what the user added stays";
    const auto recorded = storedValue(HKEY_LOCAL_MACHINE, productKey, L"InstallPath");
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->text, second);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco");
}

}  // namespace
