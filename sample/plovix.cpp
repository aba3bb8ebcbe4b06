// The sample product's running process, as the installer meets it: a
// message-only window of a known class that ends the process on the exit
// request. Switches for tests: --ignore-exit keeps running after the request
// (so the installer has to terminate it); --no-window creates no window and
// waits until it is killed (at most ten minutes). plovix-started.txt appears
// once the process is ready; plovix-asked.txt when the exit request came,
// with ending=1 when the product ends on it, written before the window
// procedure returns, so a sender that waited for the message to be handled
// finds it; plovix-ended.txt when the message loop has ended, naming the
// message that ended it.

#include "sample/evidence.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <type_traits>

namespace
{

constexpr wchar_t windowClass[] = L"ORB-NATIVEMSG-9B2E6D14-C0A7-4F38-B51D-7E04A3C86F29";
constexpr UINT exitRequest = WM_APP + 101;
constexpr DWORD longestWait = 10 * 60 * 1000;

struct Options
{
    bool ignoreExit = false;
    bool noWindow = false;
};

Options parseOptions()
{
    Options options;
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> args(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    for (int i = 1; args && i < count; ++i)
    {
        const std::wstring arg = args.get()[i];
        options.ignoreExit = options.ignoreExit || arg == L"--ignore-exit";
        options.noWindow = options.noWindow || arg == L"--no-window";
    }
    return options;
}

bool ignoreExit = false;
// The first message that asked the loop to end: later ones cannot hide it.
std::wstring endedBy;

std::wstring describe(UINT message, WPARAM wParam, LPARAM lParam)
{
    return L"message=" + std::to_wstring(message) + L"\nwParam=" + std::to_wstring(wParam) + L"\nlParam="
        + std::to_wstring(lParam) + L"\n";
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == exitRequest && wParam == 0 && lParam == 0)
    {
        const bool ending = !ignoreExit;
        sample::writeMarker(L"plovix-asked.txt", sample::processFacts() + (ending ? L"ending=1\n" : L"ending=0\n"));
        if (ending)
        {
            if (endedBy.empty())
                endedBy = describe(message, wParam, lParam);
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct WindowDestroyer
{
    void operator()(HWND window) const { DestroyWindow(window); }
};

int runWindow(HINSTANCE instance)
{
    WNDCLASSW windowClassInfo = {};
    windowClassInfo.lpfnWndProc = windowProc;
    windowClassInfo.hInstance = instance;
    windowClassInfo.lpszClassName = windowClass;
    if (!RegisterClassW(&windowClassInfo))
        return 1;

    const std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer> window(
        CreateWindowExW(0, windowClass, L"Plovix", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr));
    if (!window)
        return 1;
    sample::writeMarker(L"plovix-started.txt", sample::processFacts() + L"window=1\n");

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    sample::writeMarker(L"plovix-ended.txt", endedBy);
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const Options options = parseOptions();
    if (options.noWindow)
    {
        sample::writeMarker(L"plovix-started.txt", sample::processFacts() + L"window=0\n");
        Sleep(longestWait);
        return 0;
    }
    ignoreExit = options.ignoreExit;
    return runWindow(instance);
}
