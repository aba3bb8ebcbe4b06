#pragma once
// Files and folders for the sample tests: where the copied sample product
// lies, scratch folders that clean up after themselves, and file reading.

#include <string>

namespace sampletest
{

// Full path of a file of the sample product copied beside the test program
// (the three programs and package.7z).
std::wstring productFile(const std::wstring& name);

// The whole file, or an empty string when it cannot be read.
std::string readFile(const std::wstring& path);

bool fileExists(const std::wstring& path);

// A fresh, empty folder under the temporary folder, deleted with everything
// in it when the object ends.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return folder; }
    std::wstring file(const std::wstring& name) const { return folder + L"\\" + name; }

private:
    std::wstring folder;
};

// Sets (or, given nullptr, removes) an environment variable of this process,
// which children inherit, and restores the earlier state at the end.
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

} // namespace sampletest
