#pragma once
// Who may change a folder and what is made in it, read from its security
// descriptor through a handle. Only administrator-class principals are
// trusted: SYSTEM, Administrators, TrustedInstaller, and CREATOR OWNER where
// what this process creates is owned by one of them. Any thread.

#include "platform/windows_base.h"

// The rights that let their holder rename, replace, re-permit or delete a
// file or folder, or add to or delete from a folder.
constexpr DWORD changingRights = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA
                               | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD;

// True when the DACL of `folder` (opened with READ_CONTROL) gives anyone but
// an administrator-class principal one of changingRights, on the folder
// itself or, through its inheritable entries, on anything made in it; also
// when it has an inheritable entry that reaches one level only (then what is
// made in a folder made in it differs from what is made in it directly),
// when it has no DACL, and when it cannot be read.
bool passesChangesToOthers(HANDLE folder);

// True for SYSTEM, Administrators and TrustedInstaller.
bool isAdministratorClass(PSID sid);
