// The installation worker's steps without the window and without events,
// under Wine: the same decoding run, disk output, writer threads, staging
// folder inside the installation folder and placement code as the
// installer; the difference to the installer's phases is what posting and
// delivering the events costs. The extraction is also taken apart: decoding
// alone (into an outputer that keeps nothing) and writing alone (the decoded
// entries, held in memory, written through the disk output on this thread).
//
// Usage: worker_steps <package.7z> <installation folder>
// Prints "decode <s> write <s> extract <s> copy <s> remove <s>": "copy" is
// the placement (the switch of the package's top-level entries, journal
// included), "remove" the staging folder's removal after it; exits 1 when
// decoding, writing, extracting or placing fails. The caller judges the
// placement by the files it finds installed.
#include "bench/null_outputer.h"
#include "package/cdiskoutputer.h"
#include "package/cmeminstream.h"
#include "package/extract_archive.h"
#include "package/extraction_task.h"
#include "package/placement.h"
#include "package/staging_directory.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using package::CDiskOutputer;
using package::CMemInStream;
using package::extractArchive;
using package::extractFromMemory;
using package::IOutputer;
using package::Placement;
using package::StagingDirectory;
using package::unpackedFolderOf;

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point begin)
{
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

bool readFile(const std::filesystem::path& path, std::vector<Byte>& data)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    data.resize(static_cast<size_t>(file.tellg()));
    file.seekg(0);
    return static_cast<bool>(
        file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())));
}

// The decoded package, entry by entry, as the decoding run hands it over.
class HeldOutputer final : public IOutputer
{
public:
    struct Entry
    {
        std::wstring name;
        bool isFolder;
        std::string data;
    };

    bool prepare(std::uint64_t) override { return true; }
    bool openEntry(const std::wstring& name, bool isFolder) override
    {
        entries.push_back({name, isFolder, {}});
        return true;
    }
    bool writeData(const unsigned char* data, std::uint32_t size) override
    {
        entries.back().data.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool closeEntry() override { return true; }
    bool complete() override { return true; }
    void reportProgress(std::uint32_t, std::uint32_t) override {}

    std::vector<Entry> entries;
};

// The held entries through the disk output, in the pieces the decoding run
// hands on, with nothing else on the thread.
bool writeHeld(const HeldOutputer& held, const std::wstring& folder)
{
    constexpr size_t piece = 1 << 18;
    CDiskOutputer disk(folder);
    const auto total = static_cast<std::uint32_t>(held.entries.size());
    for (std::uint32_t i = 0; i < total; ++i)
    {
        const HeldOutputer::Entry& entry = held.entries[i];
        if (!disk.openEntry(entry.name, entry.isFolder))
            return false;
        for (size_t done = 0; done < entry.data.size(); done += piece)
        {
            const auto size = static_cast<std::uint32_t>(std::min(piece, entry.data.size() - done));
            if (!disk.writeData(reinterpret_cast<const unsigned char*>(entry.data.data()) + done, size))
                return false;
        }
        if (!disk.closeEntry())
            return false;
        disk.reportProgress(i, total);
    }
    return disk.complete();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: worker_steps <package.7z> <installation folder>\n");
        return 2;
    }
    std::vector<Byte> package;
    if (!readFile(argv[1], package) || package.size() > UINT32_MAX)
    {
        std::fprintf(stderr, "cannot read the package\n");
        return 2;
    }
    const auto size = static_cast<std::uint32_t>(package.size());

    auto begin = Clock::now();
    CMemInStream stream(package.data(), size);
    NullOutputer counter;
    const bool decoded = extractArchive(&stream.vt, counter);
    const double decode = secondsSince(begin);

    const std::wstring directory = argv[2];
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(directory), made);

    HeldOutputer held;
    CMemInStream again(package.data(), size);
    const bool heldAll = extractArchive(&again.vt, held);
    StagingDirectory writeStaging;
    const std::wstring writeFolder = writeStaging.make(directory, L"Plovix");
    begin = Clock::now();
    const bool written = heldAll && !writeFolder.empty() && writeHeld(held, writeFolder);
    const double write = secondsSince(begin);
    held.entries.clear();
    writeStaging.remove();

    begin = Clock::now();
    StagingDirectory staging;
    const std::wstring stagingPath = staging.make(directory, L"Plovix");
    const std::wstring unpacked = unpackedFolderOf(stagingPath);
    const bool extracted = !stagingPath.empty() && ::CreateDirectoryW(unpacked.c_str(), nullptr)
        && extractFromMemory(package.data(), size, unpacked);
    const double extract = secondsSince(begin);

    // As the placement task does it, without its reports; which folder is
    // the version folder only orders the switch.
    begin = Clock::now();
    Placement placement(directory, stagingPath, L"", !staging.inheritsAccess());
    bool placed = extracted && placement.prepare() == ERROR_SUCCESS;
    for (std::uint32_t n = 0; placed && n < placement.entryCount(); ++n)
        placed = placement.switchNext() == ERROR_SUCCESS;
    placed = placed && placement.finish();
    const double copy = secondsSince(begin);
    begin = Clock::now();
    staging.remove();
    const double removal = secondsSince(begin);

    if (!decoded || !written || !extracted || !placed)
    {
        std::printf("failed\n");
        return 1;
    }
    std::printf("decode %.6f write %.6f extract %.6f copy %.6f remove %.6f\n", decode, write, extract, copy, removal);
    return 0;
}
