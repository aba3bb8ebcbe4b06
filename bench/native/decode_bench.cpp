// The installer's decoding run, built for the machine it runs on: the archive
// file is mapped and read in place, as the installer reads its package
// resource in its mapped executable, and extractArchive runs over it exactly as in the installer, with an outputer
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using package::CMemInStream;
using package::extractArchive;

namespace
{

// The archive mapped read-only for as long as it lives.
class MappedFile
{
public:
    explicit MappedFile(const char* path)
    {
        const int fd = ::open(path, O_RDONLY);
        struct stat info = {};
        if (fd < 0)
            return;
        if (::fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) <= UINT32_MAX)
        {
            void* view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (view != MAP_FAILED)
            {
                bytes = static_cast<const Byte*>(view);
                length = static_cast<std::uint32_t>(info.st_size);
            }
        }
        ::close(fd);
    }

    ~MappedFile()
    {
        if (bytes != nullptr)
            ::munmap(const_cast<Byte*>(bytes), length);
    }

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const Byte* data() const { return bytes; }
    std::uint32_t size() const { return length; }

private:
    const Byte* bytes = nullptr;
    std::uint32_t length = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: %s <archive.7z> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 1;
    const MappedFile package(argv[1]);
    if (package.data() == nullptr)
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }

    for (int run = 0; run < runs; ++run)
    {
        CMemInStream stream(package.data(), package.size());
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
