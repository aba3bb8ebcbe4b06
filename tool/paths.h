#pragma once
// The executable's name, the product's per-user data folder, and directory
// creation and removal through the shell. None of these report errors: a
// failed call leaves an empty result or the disk unchanged. Any thread.

#include <string>

// This executable's file name without its folder; empty when the call fails.
std::wstring moduleFileName();

// The user's local application-data folder without a trailing backslash,
// created when missing; empty when the shell cannot give it.
std::wstring localAppDataPath();

// localAppDataPath() + "\Tavrenco\Plovix".
std::wstring productDataPath();

// Creates the directory and every missing parent, unless the path exists.
// Callers that need the directory test for it afterwards.
void ensureDirectory(const std::wstring& path);

// Deletes a file or a whole directory tree permanently, without any dialog.
void deletePath(const std::wstring& path);

// True for existing files and directories.
bool fileExists(const std::wstring& path);
