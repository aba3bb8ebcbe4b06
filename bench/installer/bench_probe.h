#pragma once
// What scripts/bench reads from a run of the installer: when the process's
// own code, JUCE and the installer started, when the window's first frame
// was painted and how long each typeface took to make, when each installer
// event was handled, when the message thread's timer ticked, and how long
// messages posted to the message thread waited to run. Held in memory during
// the run, so recording costs no I/O on the message thread, and written when
// the installer ends. Message thread only; one per process.

#include "installer/installer_events.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class InstallerApp;

// Microseconds since 1970, the clock scripts/bench stamps a launch with.
std::int64_t benchNowMicroseconds();

// The moments before JUCE hands over to the application, stamped by
// BENCH_JUCE_APPLICATION; 0 where not reached.
struct StartupStamps
{
    std::int64_t entered = 0;         // the executable's static initialisers
    std::int64_t mainEntered = 0;     // WinMain
    std::int64_t oleReady = 0;        // only with the OLE set-up timed apart
    std::int64_t messageManager = 0;  // initialiseJuce_GUI returned
};
StartupStamps& startupStamps();

// JUCE's own WinMain with stamps in between; `oleApart` first sets up OLE
// itself, as JUCE's message manager does first, to time the two apart.
int benchJuceMain(juce::JUCEApplicationBase* (*create)(), bool oleApart);

// START_JUCE_APPLICATION with the process's start stamped.
#define BENCH_JUCE_APPLICATION(AppClass, oleApart)                                                                     \
    JUCE_CREATE_APPLICATION_DEFINE(AppClass)                                                                           \
    extern "C" JUCE_MAIN_FUNCTION                                                                                      \
    {                                                                                                                  \
        return benchJuceMain(&juce_CreateApplication, oleApart);                                                       \
    }

// JUCE asks the default look and feel for every typeface it has not cached:
// this one is JUCE's own and records how long each took to make.
class TypefaceTimer final : public juce::LookAndFeel_V4
{
public:
    struct Made
    {
        std::string name;
        std::int64_t begin;
        std::int64_t end;
    };

    // Becomes the default look and feel until it goes.
    TypefaceTimer();
    ~TypefaceTimer() override;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    std::vector<Made> made;
};

// Stamps the first frame painted in a window: one invisible mark under
// every other child, painted first, and one above them, painted last.
// Neither takes clicks, keys or a screen reader's notice.
class FirstFrame
{
public:
    FirstFrame();
    ~FirstFrame();

    void attach(juce::Component& window);
    bool painted() const { return ended != 0; }
    std::int64_t begin() const { return begun; }
    std::int64_t end() const { return ended; }

private:
    class Mark;
    std::int64_t begun = 0;
    std::int64_t ended = 0;
    std::unique_ptr<Mark> under;
    std::unique_ptr<Mark> over;
};

// Posts a stamped message to the message thread every 10 ms from a thread
// of its own; each records, when it runs, how long it waited. Unlike the
// timer's ticks this does not depend on JUCE's timer thread getting a CPU.
class PostedWaitSampler
{
public:
    struct Wait
    {
        std::int64_t posted;
        std::int64_t ran;
    };

    PostedWaitSampler() = default;
    ~PostedWaitSampler();

    void start();
    // Joins the posting thread; messages already posted still run.
    void stop();

    const std::vector<Wait>& waits() const { return recorded; }

private:
    std::thread poster;
    std::atomic<bool> running{false};
    std::vector<Wait> recorded;  // message thread only

    JUCE_DECLARE_NON_COPYABLE(PostedWaitSampler)
};

class BenchProbe : private juce::Timer
{
public:
    BenchProbe();
    ~BenchProbe() override;

    // Whether PLOVIX_BENCH_TRACE names a trace to write: without one the
    // probe stays out of the run altogether.
    static bool wanted();

    // Before the installer's initialise: puts the typeface timer in place
    // and starts ticking every 10 ms. Half a second after the first final
    // event (InstallComplete, PackageDamaged, CopyFailed) was handled, the
    // installer is quit.
    void start();

    // After the installer's initialise, before the message loop runs: puts
    // the recorder in front of the handler the controller installed, and
    // gives the window, if it made one, the first-frame marks.
    void initialised();

    // One line per record, times in microseconds since 1970: entered <t>,
    // main <t>, juce <t>, start <t>, initialised <t>, frame <begin> <end>,
    // typeface <begin> <end> <name>, event <name> <done> <total> <begin>
    // <end>, tick <t>, wait <posted> <ran>, end <t>, into the file named by
    // PLOVIX_BENCH_TRACE.
    void write() const;

private:
    struct EventRecord
    {
        package::InstallerEvent event;
        std::uint32_t done;
        std::uint32_t total;
        std::int64_t begin;
        std::int64_t end;
    };

    static void handleAndRecord(InstallerApp* controller, package::InstallerEvent event, std::uint32_t done,
                                std::uint32_t total);
    void timerCallback() override;

    std::int64_t started = 0;
    std::int64_t initialiseReturned = 0;
    std::int64_t finalHandled = 0;
    bool quitPosted = false;
    std::unique_ptr<TypefaceTimer> typefaces;
    FirstFrame firstFrame;
    std::vector<EventRecord> events;
    std::vector<std::int64_t> ticks;
    PostedWaitSampler postedWaits;

    JUCE_DECLARE_NON_COPYABLE(BenchProbe)
};

// The start-up lines of a trace that both bench programs write.
void writeStartupLines(std::ostream& text, const TypefaceTimer* typefaces, const FirstFrame& frame);
