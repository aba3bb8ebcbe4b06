// JUCE 7.0.5's windows ask DXGI for the displays' adapters and use the
// factory without looking whether it was made: a system that cannot make one
// (seen under Wine, now and then) crashed the installer before its window
// showed. This definition takes the place of dxgi.dll's, which JUCE's library
// would otherwise import: the system's factory when it can be made, else one
// without adapters, so that windows simply get no vertical-blank thread
// (MainWindow paints without one).

#include "platform/win32_api.h"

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

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return ++references;
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override
    {
        return DXGI_ERROR_NOT_FOUND;
    }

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

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND, UINT) override
    {
        return S_OK;
    }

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

} // namespace

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory)
{
    if (factory == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *factory = nullptr;
    const HRESULT made = platform::win32().CreateDXGIFactory(riid, factory);
    if (SUCCEEDED(made) && *factory != nullptr)
        return made;
    if (riid != __uuidof(IDXGIFactory))
        return FAILED(made) ? made : DXGI_ERROR_UNSUPPORTED;
    *factory = static_cast<IDXGIFactory*>(new FactoryWithoutAdapters);
    return S_OK;
}
