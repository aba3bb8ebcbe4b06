#pragma once

#include <functional>
#include <utility>

namespace testsupport
{

// Runs its action when the scope ends, also when an assertion ends a test
// early.
class AtScopeEnd
{
public:
    explicit AtScopeEnd(std::function<void()> action) : action(std::move(action)) {}
    ~AtScopeEnd() { action(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> action;
};

}  // namespace testsupport
