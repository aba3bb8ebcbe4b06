// The installer as scripts/bench runs it: the same application, with the
// probe recording the start-up, events and timer ticks from the first moment
// JUCE hands over until the installer ends. Without a trace to write (an
// unattended run timed from outside) the probe stays out of it.
// PLOVIX_BENCH_LANES=<n> tells the installer the processor has n threads,
// for the installation beside itself decoding on fewer lanes.
#include "app/installer_application.h"
#include "bench/installer/bench_probe.h"
#include "platform/win32_api.h"

#include <cwchar>

namespace
{

DWORD benchLanes = 0;

void WINAPI systemWithBenchLanes(LPSYSTEM_INFO system)
{
    ::GetSystemInfo(system);
    system->dwNumberOfProcessors = benchLanes;
}

void useBenchLanes()
{
    wchar_t value[16] = {};
    if (::GetEnvironmentVariableW(L"PLOVIX_BENCH_LANES", value, 16) == 0)
        return;
    benchLanes = static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
    if (benchLanes != 0)
        platform::win32().GetSystemInfo = &systemWithBenchLanes;
}

}  // namespace

class benchInstallerApplication final : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        useBenchLanes();
        if (!BenchProbe::wanted())
        {
            installerApplication::initialise(commandLine);
            return;
        }
        probe = std::make_unique<BenchProbe>();
        probe->start();
        installerApplication::initialise(commandLine);
        probe->initialised();
    }

    void shutdown() override
    {
        installerApplication::shutdown();
        if (probe != nullptr)
            probe->write();
    }

private:
    std::unique_ptr<BenchProbe> probe;
};

BENCH_JUCE_APPLICATION(benchInstallerApplication, false)
