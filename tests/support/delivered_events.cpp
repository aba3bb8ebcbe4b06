#include "tests/support/delivered_events.h"

#include "installer/installer_app.h"
#include "tests/support/dispatch.h"

#include <juce_events/juce_events.h>

using installer::handleInstallerEvent;
using installer::InstallerApp;
using installer::installerEventHandler;
using package::InstallerEvent;

namespace testsupport
{
namespace
{

struct Delivered
{
    std::vector<RecordedEvent> events;
    bool onMessageThreadOnly = true;
    DeliveredEvents::Then then = DeliveredEvents::Then::record;
};

Delivered& delivered()
{
    static Delivered state;
    return state;
}

void recordEvent(InstallerApp* controller, InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    Delivered& state = delivered();
    state.onMessageThreadOnly = state.onMessageThreadOnly && juce::MessageManager::existsAndIsCurrentThread();
    state.events.push_back({event, done, total});
    // In the installer JUCE's quit keeps events from running once the window
    // has gone; here they are only recorded then.
    if (state.then == DeliveredEvents::Then::handleAsTheInstaller && controller != nullptr
        && controller->getMainWindow() != nullptr)
        handleInstallerEvent(controller, event, done, total);
}

}  // namespace

DeliveredEvents::DeliveredEvents(Then then) : saved(installerEventHandler())
{
    delivered() = Delivered{{}, true, then};
    installerEventHandler() = &recordEvent;
}

DeliveredEvents::~DeliveredEvents()
{
    installerEventHandler() = saved;
}

std::vector<RecordedEvent> DeliveredEvents::untilFinal()
{
    dispatchUntil([] {
        const std::vector<RecordedEvent>& events = delivered().events;
        return !events.empty() && isFinal(events.back().event);
    });
    return delivered().events;
}

std::vector<RecordedEvent> DeliveredEvents::untilCount(size_t count)
{
    dispatchUntil([count] { return delivered().events.size() >= count; });
    return delivered().events;
}

std::vector<RecordedEvent> DeliveredEvents::settle()
{
    deliverPosted();
    return delivered().events;
}

std::vector<RecordedEvent> DeliveredEvents::events() const
{
    return delivered().events;
}

bool DeliveredEvents::allOnMessageThread() const
{
    return delivered().onMessageThreadOnly;
}

}  // namespace testsupport
