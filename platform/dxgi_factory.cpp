// JUCE 7.0.5's windows ask DXGI for the displays' adapters, only to run a
// vertical-blank thread that times their repaints. This definition takes the
// place of dxgi.dll's, which JUCE's library would otherwise import, and
// always hands out a factory without adapters: the windows get no such
// thread and MainWindow's own timer paints them. The system's factory cost
// the installer 0.4 to 0.6 s of its start under Wine, and where it could not
// be made JUCE used it unchecked and crashed before the window showed.

#include "platform/windows_base.h"

#include <dxgi.h>

#include <atomic>

namespace
{

class FactoryWithoutAdapters final : public IDXGIFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(IDXGIObject) && riid != __uuidof(IDXGIFactory))
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IDXGIFactory*>(this);
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }

    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        if (parent != nullptr)
            *parent = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT, IDXGIAdapter** adapter) override
    {
        if (adapter != nullptr)
            *adapter = nullptr;
        return DXGI_ERROR_NOT_FOUND;
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND, UINT) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) override
    {
        if (window == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        *window = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain** swapChain) override
    {
        if (swapChain != nullptr)
            *swapChain = nullptr;
        return DXGI_ERROR_UNSUPPORTED;
    }

    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE, IDXGIAdapter** adapter) override
    {
        if (adapter != nullptr)
            *adapter = nullptr;
        return DXGI_ERROR_UNSUPPORTED;
    }

private:
    ~FactoryWithoutAdapters() = default;

    std::atomic<ULONG> references{1};
};

}  // namespace

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory)
{
    if (factory == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *factory = nullptr;
    if (riid != __uuidof(IDXGIFactory))
        return E_NOINTERFACE;
    *factory = static_cast<IDXGIFactory*>(new FactoryWithoutAdapters);
    return S_OK;
}
