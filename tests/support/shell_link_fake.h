#pragma once
// A shell link for CoCreateInstance to hand out in place of the system's:
// it passes every call on to a real link when given one, else takes every
// setting and answers every question with E_NOTIMPL, and saves as `save`
// says. Owned by the test, so that a missing Release shows as a count above
// zero.

#include "platform/unique_resource.h"

#include <shobjidl.h>

#include <functional>
#include <utility>

namespace testsupport
{

class ShellLinkFake final : public IShellLinkW, public IPersistFile
{
public:
    // `real` (taken over; may be nullptr) is the link passed on to; `save`
    // is given its file, or nullptr without one.
    using Saving = std::function<HRESULT(IPersistFile* real, LPCOLESTR path, BOOL remember)>;
    ShellLinkFake(IShellLinkW* real, Saving save) : link(real), save(std::move(save))
    {
        if (link)
            link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()));
    }
    ShellLinkFake(const ShellLinkFake&) = delete;
    ShellLinkFake& operator=(const ShellLinkFake&) = delete;

    ULONG references() const { return count; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IShellLinkW)
            *object = static_cast<IShellLinkW*>(this);
        else if (iid == IID_IPersistFile || iid == IID_IPersist)
            *object = static_cast<IPersistFile*>(this);
        else
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }

    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR path, BOOL remember) override { return save(file.get(), path, remember); }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return file ? file.get()->GetClassID(id) : E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return file ? file.get()->IsDirty() : S_OK; }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR path, DWORD mode) override
    {
        return file ? file.get()->Load(path, mode) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR path) override
    {
        return file ? file.get()->SaveCompleted(path) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* path) override
    {
        return file ? file.get()->GetCurFile(path) : E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR path, int size, WIN32_FIND_DATAW* data, DWORD flags) override
    {
        return link ? link.get()->GetPath(path, size, data, flags) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override
    {
        return link ? link.get()->GetIDList(list) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override
    {
        return link ? link.get()->SetIDList(list) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR text, int size) override
    {
        return link ? link.get()->GetDescription(text, size) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR text) override
    {
        return link ? link.get()->SetDescription(text) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR folder, int size) override
    {
        return link ? link.get()->GetWorkingDirectory(folder, size) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR folder) override
    {
        return link ? link.get()->SetWorkingDirectory(folder) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR text, int size) override
    {
        return link ? link.get()->GetArguments(text, size) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR text) override
    {
        return link ? link.get()->SetArguments(text) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override { return link ? link.get()->GetHotkey(key) : E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override { return link ? link.get()->SetHotkey(key) : S_OK; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override { return link ? link.get()->GetShowCmd(show) : E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override { return link ? link.get()->SetShowCmd(show) : S_OK; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR path, int size, int* index) override
    {
        return link ? link.get()->GetIconLocation(path, size, index) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR path, int index) override
    {
        return link ? link.get()->SetIconLocation(path, index) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR path, DWORD reserved) override
    {
        return link ? link.get()->SetRelativePath(path, reserved) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override
    {
        return link ? link.get()->Resolve(window, flags) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR path) override { return link ? link.get()->SetPath(path) : S_OK; }

private:
    platform::UniqueComPtr<IShellLinkW> link;
    platform::UniqueComPtr<IPersistFile> file;
    Saving save;
    ULONG count = 0;
};

}  // namespace testsupport
