// The installer's decoding run, built for the machine it runs on: the archive
// file is read into memory as the installer reads its package resource, and
// extractArchive runs over it exactly as in the installer, with an outputer
// that stores nothing. The SDK checks every file's CRC-32 inside the run, as
// it does in the installer and as "7zz t" does.
//
// Usage: decode_bench <archive.7z> [runs]
// Prints one line per run: "ok <entries> <files> <unpacked bytes> <seconds>";
// exits 1 when a run fails.
#include "bench/null_outputer.h"
#include "package/cmeminstream.h"
#include "package/extract_archive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace
{

struct FreeDeleter
{
    void operator()(void* block) const { std::free(block); }
};
using PackageBuffer = std::unique_ptr<Byte, FreeDeleter>;

// Like the installer's package buffer: taken from the heap as it is, then filled.
PackageBuffer readFile(const char* path, std::uint32_t& size)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (length <= 0 || length > UINT32_MAX)
        return {};
    size = static_cast<std::uint32_t>(length);
    PackageBuffer data(static_cast<Byte*>(std::malloc(size)));
    file.seekg(0);
    if (!data || !file.read(reinterpret_cast<char*>(data.get()), length))
        return {};
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: %s <archive.7z> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 1;
    std::uint32_t size = 0;
    const PackageBuffer package = readFile(argv[1], size);
    if (!package)
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }

    for (int run = 0; run < runs; ++run)
    {
        CMemInStream stream(package.get(), size);
        NullOutputer outputer;
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = extractArchive(&stream.vt, outputer);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin;
        if (!ok)
        {
            std::printf("failed\n");
            return 1;
        }
        std::printf("ok %llu %llu %llu %.6f\n", static_cast<unsigned long long>(outputer.entries),
                    static_cast<unsigned long long>(outputer.files), static_cast<unsigned long long>(outputer.bytes),
                    seconds.count());
    }
    return 0;
}
