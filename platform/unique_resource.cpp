#include "platform/unique_resource.h"

#include "platform/win32_api.h"

namespace platform
{

void KernelHandleTraits::close(Type h)
{
    win32().CloseHandle(h);
}

void FileHandleTraits::close(Type h)
{
    win32().CloseHandle(h);
}

void FindHandleTraits::close(Type h)
{
    win32().FindClose(h);
}

void LocalMemoryTraits::close(Type p)
{
    win32().LocalFree(p);
}

void WindowTraits::close(Type w)
{
    win32().DestroyWindow(w);
}

void TlsIndexTraits::close(Type index)
{
    win32().TlsFree(index);
}

void RegistryKeyTraits::close(Type key)
{
    win32().RegCloseKey(key);
}

void CoTaskMemoryTraits::close(Type p)
{
    win32().CoTaskMemFree(p);
}

void BoundaryDescriptorTraits::close(Type h)
{
    win32().DeleteBoundaryDescriptor(h);
}

void PrivateNamespaceTraits::close(Type h)
{
    win32().ClosePrivateNamespace(h, 0);
}

void EnvironmentBlockTraits::close(Type p)
{
    win32().DestroyEnvironmentBlock(p);
}

}  // namespace platform
