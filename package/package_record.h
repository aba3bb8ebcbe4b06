#pragma once
// What an unpacked package places, as the installation record lists it:
// its folders and files below the installation directory, each file with
// its size and CRC-32, and the per-user files the extraction wrote into the
// desktop user's profile, for that user. Any thread.

#include "package/cdiskoutputer.h"
#include "package/extract_archive.h"
#include "tool/install_record.h"

#include <string>
#include <vector>

namespace package
{

// Every folder a file lies in is listed, also one the archive has no entry
// for; folders come sorted, so each after the folders that hold it. The
// "AppData" and "TEMP" entries, which stand for the per-user folders, and a
// package's own entry named as the record are left out. `userSid` is whose
// profile the per-user files are in. The record's version and everything
// beyond the package are left empty.
tool::InstallRecord packageRecord(const std::vector<StoredEntry>& entries, const std::vector<ProfileFile>& profileFiles,
                                  const std::wstring& userSid);

}  // namespace package
