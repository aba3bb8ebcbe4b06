#pragma once
// The process's command line as the system splits it (a last /D= kept
// whole, with its spaces), for the installer's and the uninstaller's
// application objects.

#include <string>
#include <vector>

// Entry 0 is the program. Empty when the command line cannot be split.
std::vector<std::wstring> processArguments();
