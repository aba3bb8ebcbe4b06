#pragma once
// Text conversion between the program's wide strings and the narrow encodings
// at its edges, and a few string helpers. Stateless; callable from any thread.
// Conversions take a length in units (negative: up to the terminating NUL),
// replace invalid input instead of failing, and return an empty string for
// empty input or a failed system call.

#include <string>
#include <vector>

namespace tool
{

std::wstring ansiToWide(const char* text, int length = -1);
std::wstring ansiToWide(const std::string& text);
std::wstring utf8ToWide(const char* text, int length = -1);
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const wchar_t* text, int length = -1);
std::string wideToUtf8(const std::wstring& text);

// The pieces between delimiters, in order; a text without the delimiter is
// one piece, the empty text included.
std::vector<std::wstring> splitString(const std::wstring& text, wchar_t delimiter, bool skipEmpty);

// Lowers A to Z only, as the C locale's tolower does; everything else is kept.
std::wstring toLowerCopy(const std::wstring& text);

// Replaces left to right, resuming at the match plus the pattern's length in
// the edited text: replacing a double backslash by one turns a run of three
// into two and a run of four into three.
// An empty pattern leaves the text unchanged. A replacement that contains
// the pattern beyond its first pattern-length characters never ends.
std::wstring replaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);

// Case-sensitive; an empty suffix always matches.
bool endsWith(const std::wstring& text, const std::wstring& suffix);

}  // namespace tool
