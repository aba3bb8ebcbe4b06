// The installer page in the real window and look, driven by a stand-in for
// the controller: what buildPage creates, what each view shows, the progress
// texts, and what its controls ask.
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/shared_state.h"
#include "tests/support/asked_starts.h"
#include "tests/support/at_scope_end.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/scoped_fake.h"
#include "tests/ui/fake_page_actions.h"
#include "tests/ui/ui_test_support.h"
#include "tool/desktop_user.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"
#include "ui/png_resource.h"
#include "ui/privacy_page_url.h"
#include "ui/xslider.h"

#include <gtest/gtest.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <string>
#include <tlhelp32.h>
#include <vector>

using steps::installDirectoryAccepted;
using steps::InstallDirectoryCheck;
using steps::installDirectoryInvalid;
using steps::installDirectoryLowOnSpace;
using steps::installerWindowTitle;
using tool::holdDesktopUserToken;

namespace
{

using namespace uitest;

const wchar_t* const knownPath = L"C:\\Games\\Tavrenco\\Plovix";

// A page as the controller's start sequence builds it, in a window that is
// never shown.
class BuiltPage : public testing::Test
{
protected:
    // The proposed directory has to be in place before buildPage, which puts it into the chooser.
    // A fixed path keeps the expected text independent of the machine.
    void SetUp() override
    {
        actions.proposed = knownPath;
        page.buildPage();
    }

    FakePageActions actions;
    // Declared after actions, which it is given by reference, and so destroyed before it. The page
    // belongs to the window and the reference below is valid as long as the window is.
    MainWindow window{installerWindowTitle(), actions};
    MainContentComponent& page = *window.getContent();
};

// The table describes the page straight after buildPage, before any view operation: just the
// title, the status line and the progress bar are visible.
TEST_F(BuiltPage, ChildrenHaveTheirTypesBoundsAndTexts)
{
    struct Row
    {
        Child which;
        juce::Rectangle<int> bounds;
        // Null for the chooser and the bar. They are neither labels nor buttons, so the two casts
        // below skip them and the null is not read.
        const wchar_t* text;  // label text or button caption
        bool visible;
    };
    // Some controls share a place: install and launch have the same bounds, and chooser and bar
    // both start at (30, 134). Visibility alone decides which one the user sees, which is why the
    // view tests further down matter.
    const Row rows[] = {
        {titleLabel, {30, 66, 120, 16}, L"Plovix0.1.6", true},
        {statusLabel, {30, 114, 300, 12}, L"", true},
        {directoryChooser, {30, 134, 368, 28}, nullptr, false},
        {progressBar, {30, 134, 366, 20}, nullptr, true},
        {messageLabel, {30, 168, 300, 12}, L"", false},
        {agreementLabel, {30, 258, 42, 12}, L"请阅读", false},
        {agreementLink, {72, 258, 90, 12}, L"软件许可协议", false},
        {installButton, {322, 248, 76, 36}, L"安装", false},
        {exitButton, {230, 248, 76, 36}, L"退出", false},
        {launchButton, {322, 248, 76, 36}, L"启动", false},
        {installedLabel, {30, 196, 300, 12}, L"", false},
    };
    // Stops at a wrong count, because the rows below look children up by their Child value and a
    // child missing from that list would otherwise go unnoticed.
    ASSERT_EQ(page.getNumChildComponents(), static_cast<int>(childCount));
    EXPECT_EQ(page.getWidth(), 426);
    EXPECT_EQ(page.getHeight(), 318);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.which);
        juce::Component* c = child(page, row.which);
        EXPECT_EQ(c->getBounds(), row.bounds);
        EXPECT_EQ(c->isVisible(), row.visible);
        if (auto* label = dynamic_cast<juce::Label*>(c))
            EXPECT_EQ(label->getText(), text(row.text));
        if (auto* button = dynamic_cast<juce::Button*>(c))
            EXPECT_EQ(button->getButtonText(), text(row.text));
    }
    // The typed lookup gives null when the child is of another class, so these lines pin down the
    // class as well as the presence.
    EXPECT_NE(child<juce::Label>(page, titleLabel), nullptr);
    EXPECT_NE(child<juce::FilenameComponent>(page, directoryChooser), nullptr);
    EXPECT_NE(child<XSlider>(page, progressBar), nullptr);
    EXPECT_NE(child<juce::HyperlinkButton>(page, agreementLink), nullptr);
    for (Child b : {installButton, exitButton, launchButton})
        EXPECT_NE(child<juce::TextButton>(page, b), nullptr);
}

TEST_F(BuiltPage, LabelsButtonsAndLinkCarryTheirFontsAndColours)
{
    struct LabelRow
    {
        Child which;
        juce::uint32 textColour;
        juce::Justification justification;
    };
    // The title is opaque, while the other four labels use the same colour at alpha 0x80.
    const LabelRow labels[] = {
        {titleLabel, 0xFFF1F2F3, juce::Justification::centredLeft},
        {statusLabel, 0x80F1F2F3, juce::Justification::centredLeft},
        {messageLabel, 0x80F1F2F3, juce::Justification::centredLeft},
        {agreementLabel, 0x80F1F2F3, juce::Justification::centred},
        {installedLabel, 0x80F1F2F3, juce::Justification::centredLeft},
    };
    for (const LabelRow& row : labels)
    {
        SCOPED_TRACE(row.which);
        auto* label = child<juce::Label>(page, row.which);
        EXPECT_EQ(label->getFont().getTypefaceName(), "Microsoft YaHei UI");
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 16.0f);
        EXPECT_EQ(label->getFont().getStyleFlags(), juce::Font::plain);
        EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), row.textColour);
        EXPECT_EQ(label->findColour(juce::Label::backgroundColourId).getAlpha(), 0);
        EXPECT_EQ(label->getJustificationType(), row.justification);
        // JUCE labels can be made editable by a click; these are for display and must not be.
        EXPECT_FALSE(label->isEditable());
    }

    struct ButtonRow
    {
        Child which;
        juce::uint32 colour;
        juce::uint32 textColour;
    };
    // The exit button stands back: grey with half-transparent text, where install and launch are
    // blue with opaque text.
    const ButtonRow buttons[] = {
        {installButton, 0xFF008EE8, 0xFFF1F2F3},
        {exitButton, 0xFF3F444D, 0x80F1F2F3},
        {launchButton, 0xFF008EE8, 0xFFF1F2F3},
    };
    for (const ButtonRow& row : buttons)
    {
        SCOPED_TRACE(row.which);
        auto* button = child<juce::TextButton>(page, row.which);
        EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId).getARGB(), row.colour);
        // The colours for both toggle states are compared, so the button looks the same whichever
        // state JUCE paints.
        EXPECT_EQ(button->findColour(juce::TextButton::buttonOnColourId).getARGB(), row.colour);
        EXPECT_EQ(button->findColour(juce::TextButton::textColourOnId).getARGB(), row.textColour);
        EXPECT_EQ(button->findColour(juce::TextButton::textColourOffId).getARGB(), row.textColour);
    }

    auto* link = child<juce::HyperlinkButton>(page, agreementLink);
    EXPECT_EQ(link->getURL().toString(false), text(privacyPageUrl().c_str()));
    EXPECT_EQ(link->findColour(juce::HyperlinkButton::textColourId).getARGB(), 0xFF008EE8u);

    auto* bar = child<XSlider>(page, progressBar);
    EXPECT_EQ(bar->getMinimum(), 0.0);
    EXPECT_EQ(bar->getMaximum(), 1.0);
    // This step makes the bar snap to whole percents, which the progress test relies on for its
    // expected values.
    EXPECT_EQ(bar->getInterval(), 0.01);
    EXPECT_EQ(bar->getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_EQ(bar->getTextBoxPosition(), juce::Slider::NoTextBox);
    // Disabled, so that the user cannot drag the progress with the mouse.
    EXPECT_FALSE(bar->isEnabled());
}

TEST_F(BuiltPage, DirectoryChooserOffersTheProposedDirectoryInTheInstallerLook)
{
    auto* chooser = child<juce::FilenameComponent>(page, directoryChooser);
    EXPECT_EQ(chooser->getName(), "Directory");
    EXPECT_EQ(chooser->getCurrentFileText(), text(knownPath));

    auto* box = dynamic_cast<juce::ComboBox*>(chooser->getChildComponent(0));
    auto* browse = dynamic_cast<juce::TextButton*>(chooser->getChildComponent(1));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(browse, nullptr);
    EXPECT_TRUE(box->isTextEditable());
    EXPECT_EQ(browse->getButtonText(), text(L"浏览"));
    // Bounds are relative to the chooser, which is 368 wide: the browse button ends flush with its
    // right edge and the box stops 12 pixels before the button.
    EXPECT_EQ(browse->getRight(), 368);
    EXPECT_EQ(box->getRight(), browse->getX() - 12);
    EXPECT_EQ(box->findColour(juce::ComboBox::backgroundColourId).getARGB(), 0xFF23272Fu);

    // The box's text field was made by the installer's look, not JUCE's own:
    // light while edited, without an outline.
    auto* field = dynamic_cast<juce::Label*>(box->getChildComponent(0));
    // The field exists because the box is editable; the box creates it through the look that is
    // current, which the colours below reveal.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->findColour(juce::Label::textWhenEditingColourId).getARGB(), 0xFFF1F2F3u);
    EXPECT_EQ(field->findColour(juce::Label::outlineWhenEditingColourId).getAlpha(), 0);
}

// ---- the folder picker, a stand-in for the system's ----

struct PickerSeen
{
    // Counts requests for the dialog, including those answered with a failure.
    int created = 0;
    FILEOPENDIALOGOPTIONS options = 0;
    std::wstring openedIn;
    std::wstring title;
};

// Returns the file system path of a shell item, or an empty string for a null item or one that has
// no such path.
std::wstring itemPath(IShellItem* item)
{
    PWSTR path = nullptr;
    if (item == nullptr || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return {};
    // GetDisplayName hands over memory that the caller must free. The returned wstring is copied
    // from path before this owner goes out of scope and frees it.
    const platform::UniqueCoTaskMemory owner(path);
    return path;
}

// The item a picked folder comes back as. It answers identity, reference counting and its display
// name; the remaining calls return E_NOTIMPL, so a page that came to need one would get an error
// instead of made-up data.
class PickedItem : public IShellItem
{
public:
    // Keeps the pointer without copying the text, so the string must outlive the item. The test
    // passes a literal.
    explicit PickedItem(const wchar_t* folder) : pickedFolder(folder) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown || iid == IID_IShellItem ? this : nullptr;
        // The out pointer is already null at this point, as COM demands when an interface is
        // refused.
        if (*object == nullptr)
            return E_NOINTERFACE;
        // The caller receives a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count goes into a local because the object, and the member with it, may be gone
        // by the time it is returned.
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR* name) override
    {
        // Room for the terminator is included: "D:\Chosen Games" has 15 characters, so 16 × 2 = 32
        // bytes. The block comes from the COM allocator because the caller frees it with
        // CoTaskMemFree. The requested name form is ignored, and the folder is the answer to each.
        const size_t bytes = (std::wcslen(pickedFolder) + 1) * sizeof(wchar_t);
        *name = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        std::memcpy(*name, pickedFolder, bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

private:
    const wchar_t* pickedFolder;  // what the result names
    // Starts at 1, the reference of whoever called new.
    ULONG references = 1;
};

// A dialog without a window: Show returns a prepared result at once, and the options, folder and
// title it is given go into the test's PickerSeen. Setters the test has no interest in accept
// their input with S_OK, and getters without a meaningful answer return E_NOTIMPL.
class FolderPicker : public IFileOpenDialog
{
public:
    // The record is held by reference, so it must outlive the dialog; what was seen can then be
    // read after the page has released and thereby deleted it.
    FolderPicker(PickerSeen& seen, HRESULT shows, const wchar_t* picked)
        : pickerSeen(seen), pickerShows(shows), pickedFolder(picked)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // These four form one line of inheritance, so the same pointer serves for each of them.
        // Any other interface is refused.
        const bool known
            = iid == IID_IUnknown || iid == IID_IModalWindow || iid == IID_IFileDialog || iid == IID_IFileOpenDialog;
        *object = known ? this : nullptr;
        if (!known)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        // The last Release deletes the dialog, so it has to be created with new and not on the
        // stack.
        if (left == 0)
            delete this;
        return left;
    }
    // S_OK stands for a folder chosen, and the cancelled error is what the system's dialog returns
    // when the user closes it.
    HRESULT STDMETHODCALLTYPE Show(HWND) override { return pickerShows; }
    HRESULT STDMETHODCALLTYPE SetFileTypes(UINT, const COMDLG_FILTERSPEC*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS options) override
    {
        // Keeps the value of the latest call, so the test sees the options as they finally stood.
        pickerSeen.options = options;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* options) override
    {
        *options = FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;  // what the system starts with
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFolder(IShellItem* folder) override
    {
        // Stored as a path at once, so no reference to the caller's item has to be held.
        pickerSeen.openedIn = itemPath(folder);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR title) override
    {
        pickerSeen.title = title;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return S_OK; }
    // Hands out a new item whose first reference passes to the caller. It answers even when Show
    // reported a cancel, so a page that ignored Show's result would take the folder and fail the
    // cancelled row.
    HRESULT STDMETHODCALLTYPE GetResult(IShellItem** item) override
    {
        *item = new PickedItem(pickedFolder);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ClearClientData() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetResults(IShellItemArray**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSelectedItems(IShellItemArray**) override { return E_NOTIMPL; }

private:
    PickerSeen& pickerSeen;
    HRESULT pickerShows;          // what Show returns
    const wchar_t* pickedFolder;  // what the result names
    ULONG references = 1;
};

// Stands in for CoCreateInstance. A request for the file dialog gets a FolderPicker or a failure;
// any other class goes to the system, so COM objects used elsewhere during the click keep working.
HRESULT creatingPicker(PickerSeen& pickerSeen, bool pickerAvailable, HRESULT pickerShows, const wchar_t* pickedFolder,
                       REFCLSID id, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (id != CLSID_FileOpenDialog)
        return ::CoCreateInstance(id, outer, context, iid, object);
    // Counted before availability is looked at, so the row without a picker also proves that the
    // page tried its own one.
    ++pickerSeen.created;
    *object = nullptr;
    // The out pointer was cleared just above, so the caller finds null together with the error, as
    // from the real function.
    if (!pickerAvailable)
        return REGDB_E_CLASSNOTREG;
    auto* picker = new FolderPicker(pickerSeen, pickerShows, pickedFolder);
    const HRESULT found = picker->QueryInterface(iid, object);
    // Gives up the creating reference. After a successful query the count goes from 2 to 1 and the
    // caller holds the one left; after a refused one it falls to 0 and the picker deletes itself.
    picker->Release();
    return found;
}

// The page's own picker: JUCE's adds the folder to the user's recent items,
// which this elevated process would write into the user's profile.
TEST_F(BuiltPage, BrowsePicksAFolderWithoutTouchingRecentItemsOrTheCurrentFolder)
{
    struct Case
    {
        const char* what;
        bool available;
        HRESULT shows;
        // Whether the chooser should show the picked folder afterwards or keep the one it had.
        bool replaced;
    };
    const Case cases[] = {
        {"a folder picked", true, S_OK, true},
        {"the picker cancelled", true, HRESULT_FROM_WIN32(ERROR_CANCELLED), false},
        {"no picker on the system", false, S_OK, false},
    };
    testsupport::ScratchFolder scratch;
    auto* chooser = child<juce::FilenameComponent>(page, directoryChooser);
    auto* browse = dynamic_cast<juce::Button*>(chooser->getChildComponent(1));
    ASSERT_NE(browse, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row starts from the scratch folder again, as the first row leaves the picked one in
        // the chooser.
        chooser->setCurrentFile(juce::File(text(scratch.path().c_str())), false, juce::dontSendNotification);
        PickerSeen pickerSeen;
        const wchar_t* const pickedFolder = L"D:\\Chosen Games";
        // The lambda captures the record and the row by reference. The fake is declared after both
        // and ends with the loop body, so it cannot be called once they are gone.
        const testsupport::ScopedFake<&platform::Win32Api::CoCreateInstance> picker(
            [&](REFCLSID id, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
                return creatingPicker(pickerSeen, c.available, c.shows, pickedFolder, id, outer, context, iid, object);
            });

        // The handler is called directly, not through a posted click, so it has finished when the
        // checks below run.
        browse->onClick();

        EXPECT_EQ(pickerSeen.created, 1) << "not the page's picker";
        EXPECT_EQ(chooser->getCurrentFileText(), text(c.replaced ? pickedFolder : scratch.path().c_str()));
        // Without a dialog no option, folder or title was passed on, so there is nothing more to
        // compare.
        if (!c.available)
            continue;
        constexpr FILEOPENDIALOGOPTIONS wanted
            = FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_DONTADDTORECENT | FOS_NOCHANGEDIR;
        // Masked, because the page may keep the options GetOptions gave it. The wanted ones choose
        // folders, limit the choice to the file system, keep it out of the recent items and leave
        // the current folder alone.
        EXPECT_EQ(pickerSeen.options & wanted, wanted);
        EXPECT_EQ(pickerSeen.openedIn, scratch.path());
        EXPECT_EQ(pickerSeen.title, L"Choose a new directory");
    }
}

// The processes this one has started: the shell's own opening of an address
// (JUCE's answer to a link) creates the handler's process before it returns.
std::vector<DWORD> childProcesses()
{
    std::vector<DWORD> children;
    const platform::UniqueSnapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof(entry);
    // A failed snapshot makes the first call fail too, and the list stays empty.
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        if (entry.th32ParentProcessID == ::GetCurrentProcessId())
            children.push_back(entry.th32ProcessID);
    return children;
}

// The agreement opens as the desktop user (explorer.exe with the address,
// with the token held since the start), never inside this elevated process.
TEST_F(BuiltPage, TheLicenceLinkOpensTheAddressOnlyAsTheDesktopUser)
{
    // A duplicate of this process's own token plays the desktop user's. It is a separate handle,
    // so a start made with it can be told from one made with anything else.
    platform::UniqueHandle own;
    platform::UniqueHandle desktopToken;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE, own.put()));
    ASSERT_TRUE(::DuplicateTokenEx(own.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                                   desktopToken.put()));
    // The raw value is noted before the move below empties desktopToken; it is compared with the
    // token of each start.
    const HANDLE held = desktopToken.get();
    holdDesktopUserToken(std::move(desktopToken));
    // Puts back an empty token at the end, also when an ASSERT leaves the test early, so later
    // tests do not find this one held.
    const testsupport::AtScopeEnd letGo([] { holdDesktopUserToken({}); });
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    // Built from the Windows directory, so the expected program is named by its full path and not
    // left to a search.
    const std::wstring explorer = std::wstring(windows) + L"\\explorer.exe";

    // Taken before the click, so that children this process already had are not blamed on the
    // link.
    const std::vector<DWORD> childrenBefore = childProcesses();
    // Has to exist before the click, as it collects the starts that are asked for from here on.
    const testsupport::AskedStarts asked;
    child<juce::HyperlinkButton>(page, agreementLink)->triggerClick();
    // The click is posted, so messages must run before a start can appear in the list.
    ASSERT_TRUE(dispatchUntil([&] { return !asked.list().empty(); })) << "the click asked for no start";

    for (const testsupport::AskedStart& start : asked.list())
    {
        EXPECT_EQ(start.token, held) << "a start asked with another token than the desktop user's";
        EXPECT_EQ(start.application, explorer);
        // The program's path is in quotes, followed by a space and the address without quotes.
        EXPECT_EQ(start.commandLine, L"\"" + explorer + L"\" " + privacyPageUrl());
    }
    // The list of starts covers one way of opening the address; this covers the other, where the
    // shell is asked directly and a new child process appears.
    for (const DWORD child : childProcesses())
        EXPECT_NE(std::find(childrenBefore.begin(), childrenBefore.end(), child), childrenBefore.end())
            << "the address was opened by this process itself: new child " << child;
}

TEST_F(BuiltPage, PaintsTheGroundAndTheLogoAtItsNaturalSize)
{
    const juce::Image logo = loadPngResource(103);
    ASSERT_TRUE(logo.isValid());
    // The logo is drawn over the ground colour first, because its see-through pixels take on that
    // colour on the page; comparing with the bare image would fail there.
    juce::Image expected(juce::Image::ARGB, logo.getWidth(), logo.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.fillAll(juce::Colour(0xFF2C313B));
        g.drawImageAt(logo, 0, 0);
    }

    juce::Image painted(juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    {
        juce::Graphics g(painted);
        // Calls paint alone, so the children are left out and cannot cover the points sampled
        // below.
        page.paint(g);
    }
    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            ASSERT_EQ(painted.getPixelAt(30 + x, 2 + y), expected.getPixelAt(x, y)) << x << "," << y;
    // The logo is 38 by 46 at (30, 2), so it covers x 30 to 67 and y 2 to 47. The points (29, 10),
    // (68, 10) and (50, 48) sit just outside its left, right and lower edge, where a scaled logo
    // would spill over.
    for (const auto& p : {juce::Point<int>(0, 0), {29, 10}, {68, 10}, {50, 48}, {425, 317}, {200, 150}})
        EXPECT_EQ(argb(painted, p.x, p.y), 0xFF2C313Bu) << p.toString();
}

// What each view operation does to the children: a given visibility, or
// nothing (the child keeps what it had, checked from two opposite states).
enum Change
{
    keep,
    show,
    hide
};

struct ViewCase
{
    const char* name;
    void (MainContentComponent::*operation)();
    const wchar_t* status;
    // Indexed by Child, so the entries must stay in the order of that enum; a new child needs an
    // entry in each row.
    std::array<Change, childCount> changes;
};

class PageViews : public BuiltPage, public testing::WithParamInterface<ViewCase>
{
};

TEST_P(PageViews, ShowAndHideExactlyTheirChildren)
{
    const ViewCase& view = GetParam();
    // One start state is not enough: from all shown, "keep" and "show" both end visible. Starting
    // from all hidden as well tells the three changes apart.
    for (bool startVisible : {false, true})
    {
        SCOPED_TRACE(startVisible ? "from all shown" : "from all hidden");
        for (int i = 0; i < childCount; ++i)
            child(page, static_cast<Child>(i))->setVisible(startVisible);
        (page.*view.operation)();
        for (int i = 0; i < childCount; ++i)
        {
            const Change change = view.changes[static_cast<size_t>(i)];
            // A kept child is expected in the state this round started with, and the others in the
            // state the table names.
            const bool expected = change == keep ? startVisible : change == show;
            EXPECT_EQ(child(page, static_cast<Child>(i))->isVisible(), expected) << "child " << i;
        }
        EXPECT_EQ(labelText(page, statusLabel), text(view.status));
    }
}

// Read the rows as steps that follow each other. Finished and error leave the chooser alone
// because installing has already hidden it, and finished can show launch in the install button's
// place for the same reason. The directory row shows the exit button, installing takes it away and
// error brings it back.
INSTANTIATE_TEST_SUITE_P(
    Views, PageViews,
    testing::Values(
        // The installed version's line shows only with a version to show
        // (InstalledVersion below).
        //                                                     title status chooser bar  message agreeLbl link  install exit launch installed
        ViewCase{"directory",
                 &MainContentComponent::showDirectoryView,
                 L"安装目录",
                 {show, keep, show, hide, show, show, show, show, show, keep, hide}},
        ViewCase{"installing",
                 &MainContentComponent::showInstallingView,
                 L"正在安装",
                 {keep, keep, hide, show, show, hide, hide, hide, hide, keep, hide}},
        ViewCase{"finished",
                 &MainContentComponent::showFinishedView,
                 L"安装完成！",
                 {keep, keep, keep, hide, show, hide, hide, keep, keep, show, keep}},
        ViewCase{"error",
                 &MainContentComponent::showErrorView,
                 L"发生错误了！",
                 {keep, keep, keep, keep, show, hide, hide, keep, show, hide, keep}}),
    [](const testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltPage, MessagesGoToTheMessageLineAndFailuresBringTheExitButton)
{
    struct Case
    {
        void (MainContentComponent::*operation)();
        const wchar_t* message;
        // True for the two failures that end the installation; after a bad directory or a full
        // disk the user can choose again.
        bool showsExit;
    };
    const Case cases[] = {
        {&MainContentComponent::showDirectoryInvalid, L"安装目录非法，请重新选择！", false},
        {&MainContentComponent::showDiskSpaceLow, L"安装磁盘空间不足，请重新选择！", false},
        {&MainContentComponent::showPackageDamaged, L"安装包损坏，请重新下载！", true},
        {&MainContentComponent::showCopyFailed, L"复制文件失败，请重启后尝试。", true},
    };
    for (const Case& c : cases)
    {
        // Hidden before each row, so that a visible button afterwards was shown by this operation
        // and not left over from an earlier one.
        child(page, exitButton)->setVisible(false);
        // Puts a known text on the status line. Finding it unchanged at the end of the row shows
        // that a message operation writes to the message line alone.
        page.showSuccess();
        (page.*c.operation)();
        EXPECT_EQ(labelText(page, messageLabel), text(c.message));
        EXPECT_EQ(child(page, exitButton)->isVisible(), c.showsExit) << labelText(page, messageLabel);
        EXPECT_EQ(labelText(page, statusLabel), text(L"安装成功"));
    }
}

TEST_F(BuiltPage, ProgressTextsCarryTheRoundedDownPercentageInFullwidthParentheses)
{
    struct Case
    {
        std::uint32_t done;
        std::uint32_t total;
        const wchar_t* suffix;
        double bar;
    };
    // The percentage is cut: 162 of 163 is 99.4 and shows 99, so 100 appears only when everything
    // is done. At 0 percent the suffix is dropped, which also covers a total of 0, where no
    // division is possible. 50000000 of 4000000000 is 1.25 and shows 1.
    const Case cases[] = {
        {0, 0, L"", 0.0},
        {0, 1, L"", 0.0},
        {1, 300, L"", 0.0},  // 0 percent; 1/300 snaps to the 0.01 grid at 0
        {1, 3, L"（33%）", 0.33},
        {42, 100, L"（42%）", 0.42},
        {162, 163, L"（99%）", 0.99},
        {163, 163, L"（100%）", 1.0},
        {4000000000u, 4000000000u, L"（100%）", 1.0},  // done × 100 exceeds 32 bits
        {50000000u, 4000000000u, L"（1%）", 0.01},
    };
    struct Phase
    {
        void (MainContentComponent::*show)(std::uint32_t, std::uint32_t);
        const wchar_t* word;
    };
    // The two phases differ in the word alone, so the same cases run through both.
    const Phase phases[] = {{&MainContentComponent::showExtractionProgress, L"正在解压"},
                            {&MainContentComponent::showCopyProgress, L"正在安装"}};
    auto* bar = child<XSlider>(page, progressBar);
    for (const Phase& phase : phases)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
            // No row expects 0.5, so a bar that was not set shows up, including in the rows that
            // expect 0.
            bar->setValue(0.5, juce::dontSendNotification);
            (page.*phase.show)(c.done, c.total);
            EXPECT_EQ(labelText(page, statusLabel), text(phase.word) + text(c.suffix));
            EXPECT_DOUBLE_EQ(bar->getValue(), c.bar);
        }
}

// The page's controls ask what drives the page, and only that.
class DrivenPage : public BuiltPage
{
protected:
    // A click as the button delivers it: posted, then run.
    void press(Child which)
    {
        // triggerClick only posts the click. Without running the messages next, the checks after
        // press would see the state from before it.
        child<juce::Button>(page, which)->triggerClick();
        // A failed ASSERT in a helper leaves the helper, not the test: the failure is recorded and
        // the calling test continues.
        ASSERT_TRUE(testsupport::deliverPosted());
    }
};

TEST_F(DrivenPage, InstallChecksTheTypedPathAndBeginsOnlyWhenItIsAccepted)
{
    struct Case
    {
        const char* what;
        InstallDirectoryCheck answer;
        // The calls in order: the check comes first, and a refusal must not be followed by the
        // start of the installation.
        std::vector<std::wstring> asked;
        const wchar_t* message;  // nullptr: the message line is left as it was
    };
    const Case cases[] = {
        {"accepted", installDirectoryAccepted, {L"validate", L"install"}, nullptr},
        {"invalid", installDirectoryInvalid, {L"validate"}, L"安装目录非法，请重新选择！"},
        {"low on space", installDirectoryLowOnSpace, {L"validate"}, L"安装磁盘空间不足，请重新选择！"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Goes back to the directory view for each row, since the accepted row before may have
        // moved the page on.
        page.showDirectoryView();
        // Both records grow with each call, so they are emptied to hold this row's click alone.
        actions.asked.clear();
        actions.checked.clear();
        actions.answer = c.answer;
        typePath(page, L"D:\\Typed Games");
        press(installButton);
        EXPECT_EQ(actions.asked, c.asked);
        EXPECT_EQ(actions.checked, std::vector<std::wstring>{L"D:\\Typed Games"}) << "handed on as typed";
        // For the accepted row the message line is not looked at; for the others the view must
        // stay so that another directory can be typed.
        if (c.message != nullptr)
        {
            EXPECT_EQ(labelText(page, messageLabel), text(c.message));
            EXPECT_TRUE(child(page, installButton)->isVisible()) << "the directory view stays";
        }
    }
}

// Committed as the box commits it when it loses the focus: never made into
// a folder below the process's current one.
TEST_F(DrivenPage, ARelativePathIsHandedToTheCheckAsTyped)
{
    auto* chooser = child<juce::FilenameComponent>(page, directoryChooser);
    auto* box = dynamic_cast<juce::ComboBox*>(chooser->getChildComponent(0));
    ASSERT_NE(box, nullptr);
    page.showDirectoryView();
    // Remembered for the end of the test, where the same folder is chosen again after other texts
    // have been typed.
    const juce::String shown = chooser->getCurrentFileText();
    testsupport::ScratchFolder scratch;
    wchar_t previous[MAX_PATH] = {};
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    // With a known current folder, a path that got resolved would show: "Apps\X" would turn into
    // the scratch folder's path followed by \Apps\X and no longer match.
    ASSERT_TRUE(::SetCurrentDirectoryW(scratch.path().c_str()));
    // Declared after scratch, so it runs first: the process leaves the folder before ScratchFolder
    // ends, as Windows does not remove a process's current folder.
    const testsupport::AtScopeEnd back([&previous] { ::SetCurrentDirectoryW(previous); });
    // A refusal keeps the page on the directory view, so the next text can be entered and the
    // button pressed again.
    actions.answer = installDirectoryInvalid;
    // A relative path, an empty one, and one with a root but no drive. None is a full path, and
    // each must arrive unchanged.
    for (const wchar_t* typed : {L"Apps\\X", L"", L"\\Apps"})
    {
        SCOPED_TRACE(testing::Message() << "\"" << typed << "\"");
        actions.checked.clear();
        // The synchronous notification runs the chooser's reaction before setText returns, so its
        // text can be checked on the next line.
        box->setText(text(typed), juce::sendNotificationSync);
        EXPECT_EQ(chooser->getCurrentFileText(), text(typed));
        press(installButton);
        EXPECT_EQ(actions.checked, std::vector<std::wstring>{typed});
    }
    // A folder picked afterwards replaces the text, also the one shown first.
    chooser->setCurrentFile(juce::File(shown), true);
    // Guards against a chooser that holds on to typed text, or that skips the update because this
    // folder was its first one.
    EXPECT_EQ(chooser->getCurrentFileText(), shown);
}

TEST_F(DrivenPage, ExitAndLaunchAskToQuitAndToLaunchAndTheLinkAsksNothing)
{
    page.showDirectoryView();
    // The handler is called directly with the link as its argument. A real click would also open
    // the address, which this test does not want.
    page.buttonClicked(child<juce::Button>(page, agreementLink));
    EXPECT_TRUE(actions.asked.empty());

    page.showErrorView();
    press(exitButton);
    page.showFinishedView();
    press(launchButton);
    // The list is not cleared between the two presses, so it holds both requests in the order they
    // were made.
    EXPECT_EQ(actions.asked, (std::vector<std::wstring>{L"quit", L"launch"}));
}

// The directory view says which version is installed; an older package is
// asked about before anything is checked (the check makes the directory),
// and goes on once confirmed.
TEST(InstalledVersion, IsShownAndAnOlderPackageIsAskedAboutBeforeTheCheck)
{
    // The page is built here for each row and not by BuiltPage, whose SetUp would call buildPage
    // before the installed version and the age could be set.
    struct Case
    {
        const char* what;
        const wchar_t* installed;
        bool older;
        // One entry for each press of the install button, holding the whole record up to then, as
        // it is not cleared in between. For the newer version the first press leaves it empty and
        // the second adds both calls.
        std::vector<std::vector<std::wstring>> askedAfterEachPress;
        const wchar_t* shown;  // the installed line, or null when hidden
    };
    const Case cases[] = {
        {"nothing installed", L"", false, {{L"validate", L"install"}}, nullptr},
        {"an older version installed", L"0.1.5", false, {{L"validate", L"install"}}, L"已安装版本：0.1.5"},
        {"a newer version installed", L"2.5.0", true, {{}, {L"validate", L"install"}}, L"已安装版本：2.5.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakePageActions actions;
        actions.installed = c.installed;
        actions.older = c.older;
        // Created after actions within the row and so destroyed before it; the page keeps using
        // actions as long as it exists.
        MainWindow window{installerWindowTitle(), actions};
        MainContentComponent& page = *window.getContent();
        page.buildPage();
        page.showDirectoryView();
        EXPECT_EQ(child(page, installedLabel)->isVisible(), c.shown != nullptr);
        if (c.shown != nullptr)
            EXPECT_EQ(labelText(page, installedLabel), text(c.shown));
        for (const std::vector<std::wstring>& asked : c.askedAfterEachPress)
        {
            child<juce::Button>(page, installButton)->triggerClick();
            ASSERT_TRUE(testsupport::deliverPosted());
            EXPECT_EQ(actions.asked, asked);
        }
        // More than one expected press means the first was answered with the question.
        const bool asks = c.askedAfterEachPress.size() > 1;
        EXPECT_EQ(labelText(page, messageLabel), asks ? text(L"已安装更新的版本，确定降级安装吗？") : juce::String());
        EXPECT_EQ(child<juce::Button>(page, installButton)->getButtonText(), text(asks ? L"继续安装" : L"安装"));
        // Once the installation runs, the line with the version being replaced has to disappear,
        // whichever row it was.
        page.showInstallingView();
        EXPECT_FALSE(child(page, installedLabel)->isVisible());
    }
}

TEST(PrivacyPageUrlTest, RegistryValueReplacesTheDefaultUnlessMissingOrEmpty)
{
    testsupport::RedirectedRegistry registry;
    // Stops here if the redirection failed, because the writes below would otherwise land in the
    // machine's real registry.
    ASSERT_TRUE(registry.isActive());
    const std::wstring fallback = L"https://api.tavrenco.com/account/privacy_introduce/";
    // Read before anything is stored, which covers the missing value.
    EXPECT_EQ(readPrivacyPageUrl(), fallback);

    struct Case
    {
        const wchar_t* stored;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"https://example.test/terms/", L"https://example.test/terms/"},
        {L"", fallback},
    };
    // The second row overwrites the first one's address with an empty text. Getting the default
    // again shows that empty counts as missing, and that the value is read anew on each call.
    for (const Case& c : cases)
    {
        ASSERT_TRUE(
            testsupport::storeText(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco\\Plovix", L"PrivacyPageUrl", c.stored));
        EXPECT_EQ(readPrivacyPageUrl(), c.expected) << c.stored;
    }
}

}  // namespace
