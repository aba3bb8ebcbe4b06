#pragma once
// The system's folder picker, shown without adding the chosen folder to the
// user's recent items (the elevated installer would write them into that
// user's profile as administrator) and without changing the process's
// current folder. Message thread; modal to `owner`.

#include "platform/windows_base.h"

#include <string>

// True with `chosen` set to the picked folder's file-system path; false when
// the user cancels or the picker cannot be shown. The picker, titled
// "Choose a new directory", opens in `start` when that names a folder.
bool pickFolder(HWND owner, const std::wstring& start, std::wstring& chosen);
