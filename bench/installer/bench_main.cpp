// The installer as scripts/bench runs it: the same application, with the
// probe recording events and timer ticks from the first moment JUCE hands
// over until the installer ends.
#include "app/installer_application.h"
#include "bench/installer/bench_probe.h"

class benchInstallerApplication final : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        probe.start();
        installerApplication::initialise(commandLine);
    }

    void shutdown() override
    {
        installerApplication::shutdown();
        probe.write();
    }

private:
    BenchProbe probe;
};

START_JUCE_APPLICATION(benchInstallerApplication)
