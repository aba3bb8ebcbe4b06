#pragma once
// Files and scratch folders, made and read without the code under test.

#include <string>

namespace testsupport
{

// The temporary folder, without its trailing backslash.
std::wstring temporaryFolder();

bool pathExists(const std::wstring& path);
void makeTree(const std::wstring& path);
void removeTree(const std::wstring& path);
bool writeFile(const std::wstring& path, const std::string& bytes);
// The whole file, or an empty string when it cannot be read.
std::string readFile(const std::wstring& path);

// The test program's own file, to start it again as a child.
std::wstring thisProgram();

// A file of the folder the test program runs from.
std::wstring besideTest(const std::wstring& name);

// A build-tree path given as its Unix path, as Wine's Z: drive shows it.
std::wstring windowsPathOf(const char* unixPath);

// A fresh folder under the temporary folder, removed with its contents at
// the end. The name starts with `prefix`; give one with a space to test
// paths with spaces.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::wstring& prefix = L"plovix-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return folder; }
    std::wstring file(const std::wstring& name) const { return folder + L"\\" + name; }

private:
    std::wstring folder;
};

}  // namespace testsupport
