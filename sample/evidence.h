#pragma once
// What the sample programs leave behind for tests: a small UTF-8 file of
// key=value lines in the folder named by PLOVIX_SAMPLE_MARKER_DIR, or beside
// the program when that is unset.

#include <string>

namespace sample
{

// commandLine, workingDirectory, user, elevated, integrity, elevationType
// (1 default, 2 full, 3 limited), groups ("<SID>:<attributes>" joined by
// commas), privileges ("<name>:<attributes>" likewise) and pid of this
// process, one "key=value" line each. A value that cannot be read is "unknown".
std::wstring processFacts();

// Writes the text as UTF-8 to the marker folder under fileName, replacing an
// earlier file in one move so that a polling reader never sees half of it.
// False when the file could not be written or moved into place.
bool writeMarker(const std::wstring& fileName, const std::wstring& text);

}  // namespace sample
