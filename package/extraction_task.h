#pragma once
// The extraction task of an installation, on the installer's worker thread:
// the package embedded in this executable (resource "BINARY" 102) is read in
// place and unpacked into a fresh staging folder; on success the copy task
// follows on the same worker. Reports ExtractionStarted first and
// PackageDamaged for any failure.

extern "C" {
#include "7zTypes.h"
}

#include <cstdint>
#include <string>

class TwThread;

// `worker` is the thread the task runs on; the copy task is posted to it,
// for the installation directory given.
void extractionTask(TwThread& worker, const std::wstring& installDirectory);

// One decoding run of the archive in `data` into `folder`: decoded on the
// calling thread and written through a CDiskOutputer on a writer thread
// (CQueuedOutputer), which reports each entry's progress once it is on disk.
// Returns after the writer has ended; true when every entry was decoded and
// written, false also when the writer ended early in any way.
bool extractFromMemory(const Byte* data, std::uint32_t size, const std::wstring& folder);
