#pragma once
// The installer events as the message thread delivers them: recorded, and
// handed on to the controller's handler when asked. Needs a JUCE message
// manager on the test's main thread, which dispatches while it waits.

#include "installer/installer_events.h"
#include "tests/support/recorded_events.h"

#include <vector>

namespace testsupport
{

class DeliveredEvents
{
public:
    enum class Then
    {
        record,               // the event does nothing more
        handleAsTheInstaller  // then handleInstallerEvent, while the window lives
    };

    explicit DeliveredEvents(Then then = Then::record);
    ~DeliveredEvents();
    DeliveredEvents(const DeliveredEvents&) = delete;
    DeliveredEvents& operator=(const DeliveredEvents&) = delete;

    // Dispatches until a final event has been delivered (or a bound only a
    // hang reaches); the events delivered by then.
    std::vector<RecordedEvent> untilFinal();
    // Dispatches until `count` events have been delivered (or that bound).
    std::vector<RecordedEvent> untilCount(size_t count);
    // Dispatches every message posted before the call; the events delivered
    // by then. With the posting threads ended, none can come later.
    std::vector<RecordedEvent> settle();

    // What was delivered so far, without dispatching.
    std::vector<RecordedEvent> events() const;

    // True while every event ran on the JUCE message thread.
    bool allOnMessageThread() const;

private:
    installer::InstallerEventHandler saved;
};

}  // namespace testsupport
