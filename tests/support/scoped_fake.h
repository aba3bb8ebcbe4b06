#pragma once
// A fake for one entry of the Win32 table that may be any callable, a lambda
// with captures included: while the object lives the entry calls it, and
// when it goes the entry is what it was before. The table takes only plain
// functions (on x86 of the system's calling convention, or of the C
// runtime's for _beginthreadex), so each entry has one plain function of its
// own that calls the fake in place. Fakes of one entry nest; install and
// remove them on one thread, while no other thread may be inside the entry.
//
//   ScopedFake<&platform::Win32Api::CopyFileW> refused(
//       [&](LPCWSTR, LPCWSTR, BOOL) { ++copies; ::SetLastError(ERROR_DISK_FULL); return FALSE; });

#include "platform/win32_api.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace testsupport
{

template <auto Entry>
using EntryPointer = std::remove_reference_t<decltype(std::declval<platform::Win32Api&>().*Entry)>;

namespace detail
{

template <auto Entry, typename Pointer>
struct Trampoline;

template <auto Entry, typename Result, typename... Args>
struct Trampoline<Entry, Result(WINAPI*)(Args...)>
{
    static inline std::function<Result(Args...)> fake;
    static Result WINAPI call(Args... args) { return fake(args...); }
};

#if defined(__i386__)
// Only on x86 is the C runtime's convention another than the system's.
template <auto Entry, typename Result, typename... Args>
struct Trampoline<Entry, Result(__cdecl*)(Args...)>
{
    static inline std::function<Result(Args...)> fake;
    static Result __cdecl call(Args... args) { return fake(args...); }
};
#endif

}  // namespace detail

template <auto Entry>
class ScopedFake
{
    using Pointer = EntryPointer<Entry>;
    using Slot = detail::Trampoline<Entry, Pointer>;

public:
    template <typename Fake>
    explicit ScopedFake(Fake fake) : saved(platform::win32().*Entry), savedFake(std::move(Slot::fake))
    {
        Slot::fake = std::move(fake);
        platform::win32().*Entry = &Slot::call;
    }

    ~ScopedFake()
    {
        platform::win32().*Entry = saved;
        Slot::fake = std::move(savedFake);
    }

    ScopedFake(const ScopedFake&) = delete;
    ScopedFake& operator=(const ScopedFake&) = delete;

    // The entry as it was, for a fake that hands some calls on to it.
    Pointer real() const { return saved; }

private:
    Pointer saved;
    decltype(Slot::fake) savedFake;
};

}  // namespace testsupport
