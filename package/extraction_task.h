#pragma once
// The extraction task of an installation, on the installer's worker thread:
// the package embedded in this executable (resource "BINARY" 102) is read in
// place and unpacked into a fresh staging folder inside the installation
// directory; on success the placement task follows on the same worker.
// Reports extractionStarted first and packageDamaged for any failure.

extern "C" {
#include "7zTypes.h"
}

#include "package/cdiskoutputer.h"
#include "package/extract_archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tool
{
class TwThread;
}

namespace package
{

struct InstallationJob;

// `worker` is the thread the task runs on; the placement task is posted to it.
void extractionTask(tool::TwThread& worker, const InstallationJob& job);

// What a decoding run put where: every entry as stored, and the per-user
// files each lane wrote into the desktop user's profile.
struct ExtractedPackage
{
    std::vector<StoredEntry> entries;
    std::vector<ProfileFile> profileFiles;
};

// One decoding run of the archive in `data` into `folder`: its folders
// (solid blocks) decoded on up to as many lanes as the processor has
// threads, eight at most, the calling thread one of them (extractArchive's
// OutputLanes), each lane writing through a CDiskOutputer on a writer thread
// of its own (CQueuedOutputer). `progress` gets the number of entries on
// disk so far, of all, after each. Returns after every writer has ended; true
// when every entry was decoded and written, false also when a writer ended
// early in any way. On true, `extracted`, if given, gets what went where.
bool extractFromMemory(const Byte* data, std::uint32_t size, const std::wstring& folder,
                       CDiskOutputer::ProgressSink progress = {}, ExtractedPackage* extracted = nullptr);

}  // namespace package
