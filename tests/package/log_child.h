#pragma once
// The logger is one per process and writes its last lines at exit, so the
// test of the disk output's log line runs the writing in a child copy of the
// test program, its local application-data folder redirected.

inline constexpr wchar_t logChildSwitch[] = L"--log-child";

// Writes one file entry through a CDiskOutputer whose base folder cannot be
// created; 0 when the entry failed as it should.
int runLogChild(const wchar_t* localAppData, const wchar_t* baseFolder);
