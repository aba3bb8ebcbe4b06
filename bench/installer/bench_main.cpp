// The installer as scripts/bench runs it: the same application, with the
// probe recording the start-up, events and timer ticks from the first moment
// JUCE hands over until the installer ends. Without a trace to write (an
// unattended run timed from outside) the probe stays out of it.
#include "app/installer_application.h"
#include "bench/installer/bench_probe.h"

class benchInstallerApplication final : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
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
