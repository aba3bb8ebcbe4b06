#pragma once
// Shared by the package tests: the fixture archives made by 7-Zip at build
// time, file trees to compare and another process that holds a file open.

#include "tests/support/processes.h"

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace packagetest
{

// A fixture beside the test program: "<name>" of the fixtures folder.
std::wstring fixture(const std::wstring& name);

// Another process that opens a file and keeps it open until the object ends.
// It always shares reading; `shareDelete` lets others rename or delete it.
class FileHolder
{
public:
    FileHolder(const std::wstring& path, bool shareDelete);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // True once the other process has the file open.
    bool holding() const { return isHolding; }

private:
    std::wstring readyName;
    std::wstring releaseName;
    platform::UniqueHandle ready;
    testsupport::ChildProcess child;
    bool isHolding = false;
};

// The child side of FileHolder: runs when the test program is started with
// holdFileSwitch; returns the process's exit code.
inline constexpr wchar_t holdFileSwitch[] = L"--hold-file";
int holdFile(const std::wstring& path, const std::wstring& share, const std::wstring& readyName,
             const std::wstring& releaseName);

}  // namespace packagetest
