#include "ui/folder_picker.h"

#include "platform/com_initialisation.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"

#include <shobjidl.h>

namespace
{

using platform::UniqueComPtr;
using platform::win32;

constexpr FILEOPENDIALOGOPTIONS pickerOptions
    = FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_DONTADDTORECENT | FOS_NOCHANGEDIR;

void openIn(IFileOpenDialog& dialog, const std::wstring& start)
{
    UniqueComPtr<IShellItem> folder;
    if (!start.empty()
        && SUCCEEDED(win32().SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                                         reinterpret_cast<void**>(folder.put()))))
        dialog.SetFolder(folder.get());
}

}  // namespace

bool pickFolder(HWND owner, const std::wstring& start, std::wstring& chosen)
{
    const platform::ComInitialisation com;
    UniqueComPtr<IFileOpenDialog> dialog;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(win32().CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        reinterpret_cast<void**>(dialog.put())))
        || FAILED(dialog.get()->GetOptions(&options)) || FAILED(dialog.get()->SetOptions(options | pickerOptions))
        || FAILED(dialog.get()->SetTitle(L"Choose a new directory")))
        return false;
    openIn(*dialog.get(), start);

    UniqueComPtr<IShellItem> result;
    if (FAILED(dialog.get()->Show(owner)) || FAILED(dialog.get()->GetResult(result.put())) || !result)
        return false;
    PWSTR path = nullptr;
    const HRESULT named = result.get()->GetDisplayName(SIGDN_FILESYSPATH, &path);
    const platform::UniqueCoTaskMemory pathOwner(path);
    if (FAILED(named) || path == nullptr)
        return false;
    chosen = path;
    return true;
}
