#pragma once
// Environment variables set for a scope: ours, which children inherit, or
// the user's own.

#include <string>

namespace testsupport
{

// Sets (or, given nullptr, removes) an environment variable that children
// inherit, and restores the earlier state at the end.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name;
    std::wstring previous;
    bool hadPrevious = false;
};

// Sets a variable of the user's own environment (HKEY_CURRENT_USER\Environment,
// which an environment block made from the user's token holds) and removes it
// again at the end. A program started with such a block sees it; one that
// inherits ours does not.
class ScopedUserEnvironmentVariable
{
public:
    ScopedUserEnvironmentVariable(const wchar_t* name, const std::wstring& value);
    ~ScopedUserEnvironmentVariable();
    ScopedUserEnvironmentVariable(const ScopedUserEnvironmentVariable&) = delete;
    ScopedUserEnvironmentVariable& operator=(const ScopedUserEnvironmentVariable&) = delete;

private:
    std::wstring name;
};

}  // namespace testsupport
