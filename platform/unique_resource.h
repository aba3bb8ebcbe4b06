#pragma once
// One move-only owner for every Win32 resource kind. A traits class names the
// value that means "none" and how to release; releasing keeps GetLastError, so
// a caller can close and still report why the call before it failed.

#include "platform/windows_base.h"

#include <utility>

namespace platform
{

template <typename Traits>
class UniqueResource
{
public:
    using Type = typename Traits::Type;

    UniqueResource() = default;
    explicit UniqueResource(Type value) : value(value) {}
    ~UniqueResource() { reset(); }

    UniqueResource(UniqueResource&& other) noexcept : value(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Type get() const { return value; }
    bool isValid() const { return Traits::isValid(value); }
    explicit operator bool() const { return isValid(); }

    // Hands the value over; whoever takes it must release it.
    [[nodiscard]] Type release() { return std::exchange(value, Traits::invalid()); }

    void reset(Type newValue = Traits::invalid())
    {
        Type old = std::exchange(value, newValue);
        if (Traits::isValid(old))
        {
            const DWORD error = ::GetLastError();
            Traits::close(old);
            ::SetLastError(error);
        }
    }

    // Address for an out-parameter; whatever was held is released first.
    Type* put()
    {
        reset();
        return &value;
    }

private:
    Type value = Traits::invalid();
};

struct KernelHandleTraits  // null means none (threads, processes, events, mutexes, tokens)
{
    using Type = HANDLE;
    static Type invalid() { return nullptr; }
    static bool isValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Type h);
};

struct FileHandleTraits  // INVALID_HANDLE_VALUE means none (CreateFileW, snapshots)
{
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Type h);
};

// Same handles, other roles: a folder opened to hold it in place, and a
// tool-help snapshot of the system's processes.
struct FolderHoldTraits : FileHandleTraits
{
};

struct SnapshotTraits : FileHandleTraits
{
};

struct FindHandleTraits  // FindFirstFileW's searches, ended with FindClose
{
    using Type = HANDLE;
    static Type invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Type h);
};

struct LocalMemoryTraits  // LocalAlloc'd blocks handed out by the system
{
    using Type = void*;
    static Type invalid() { return nullptr; }
    static bool isValid(Type p) { return p != nullptr; }
    static void close(Type p);
};

struct WindowTraits  // destroy only on the thread that created the window
{
    using Type = HWND;
    static Type invalid() { return nullptr; }
    static bool isValid(Type w) { return w != nullptr; }
    static void close(Type w);
};

struct TlsIndexTraits
{
    using Type = DWORD;
    static Type invalid() { return TLS_OUT_OF_INDEXES; }
    static bool isValid(Type index) { return index != TLS_OUT_OF_INDEXES; }
    static void close(Type index);
};

struct RegistryKeyTraits
{
    using Type = HKEY;
    static Type invalid() { return nullptr; }
    static bool isValid(Type key) { return key != nullptr; }
    static void close(Type key);
};

struct CoTaskMemoryTraits  // blocks the shell hands out with CoTaskMemAlloc
{
    using Type = void*;
    static Type invalid() { return nullptr; }
    static bool isValid(Type p) { return p != nullptr; }
    static void close(Type p);
};

struct BoundaryDescriptorTraits  // CreateBoundaryDescriptorW's descriptors
{
    using Type = HANDLE;
    static Type invalid() { return nullptr; }
    static bool isValid(Type h) { return h != nullptr; }
    static void close(Type h);
};

struct PrivateNamespaceTraits  // closed without destroying what lives in it
{
    using Type = HANDLE;
    static Type invalid() { return nullptr; }
    static bool isValid(Type h) { return h != nullptr; }
    static void close(Type h);
};

struct EnvironmentBlockTraits  // CreateEnvironmentBlock's blocks
{
    using Type = void*;
    static Type invalid() { return nullptr; }
    static bool isValid(Type p) { return p != nullptr; }
    static void close(Type p);
};

template <typename Interface>
struct ComTraits
{
    using Type = Interface*;
    static Type invalid() { return nullptr; }
    static bool isValid(Type p) { return p != nullptr; }
    static void close(Type p) { p->Release(); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueFolderHold = UniqueResource<FolderHoldTraits>;
using UniqueSnapshot = UniqueResource<SnapshotTraits>;
using UniqueFind = UniqueResource<FindHandleTraits>;
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;
using UniqueWindow = UniqueResource<WindowTraits>;
using UniqueTlsIndex = UniqueResource<TlsIndexTraits>;
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;
using UniqueCoTaskMemory = UniqueResource<CoTaskMemoryTraits>;
using UniqueEnvironmentBlock = UniqueResource<EnvironmentBlockTraits>;
using UniqueBoundaryDescriptor = UniqueResource<BoundaryDescriptorTraits>;
using UniquePrivateNamespace = UniqueResource<PrivateNamespaceTraits>;
template <typename Interface>
using UniqueComPtr = UniqueResource<ComTraits<Interface>>;

}  // namespace platform
