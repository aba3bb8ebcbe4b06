#pragma once
// The marker files that the sample programs write.

#include <map>
#include <string>

namespace testsupport
{

// The key=value lines of a marker that a sample program wrote (UTF-8).
std::map<std::wstring, std::wstring> readMarker(const std::wstring& path);

// The same, waited for while the sample program may still be writing it: it
// appears whole (written under another name, then renamed), but the rename's
// own handle refuses readers for a moment, which a slow machine can meet.
// Empty when it never becomes readable.
std::map<std::wstring, std::wstring> writtenMarker(const std::wstring& path);

}  // namespace testsupport
