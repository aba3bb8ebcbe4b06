// libFuzzer target: one decoding run over arbitrary bytes, exactly as the
// installer runs it over its package (CMemInStream, extractArchive with its
// own allocators), into an outputer that keeps nothing but checks what it is
// handed. The entry-name check also gets the bytes directly, read as UTF-16.
// Any sanitizer report, leak or broken promise below ends the run as a crash.
#include "package/cmeminstream.h"
#include "package/entry_name.h"
#include "package/extract_archive.h"
#include "package/ioutputer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "extract_fuzzer: %s\n", promise);
    std::abort();
}

class CheckingOutputer final : public IOutputer
{
public:
    bool prepare(std::uint32_t) override { return true; }

    bool writeEntry(const std::wstring& name, bool isFolder, const unsigned char* data,
                    std::uint32_t& size) override
    {
        if (!isSafeEntryName(name))
            broken("an entry the name check refuses reached the outputer");
        if (written != reported)
            broken("an entry arrived before the previous one was reported");
        ++written;
        if (isFolder)
        {
            if (size != 0)
                broken("a folder entry came with data");
            return true;
        }
        if (size != 0 && data == nullptr)
            broken("a file's data is missing");
        // Every byte is read, so a block shorter than its size shows.
        for (std::uint32_t i = 0; i < size; ++i)
            sum += data[i];
        return true;
    }

    bool complete() override { return true; }

    void reportProgress(std::uint32_t current, std::uint32_t total) override
    {
        if (current != reported || current >= total || (reported != 0 && total != lastTotal))
            broken("progress out of order");
        ++reported;
        lastTotal = total;
    }

    // A complete run visits every entry of the archive.
    void checkComplete() const
    {
        if (written != reported || (reported != 0 && reported != lastTotal))
            broken("a successful run left entries out");
    }

    unsigned sum = 0;

private:
    std::uint32_t written = 0;
    std::uint32_t reported = 0;
    std::uint32_t lastTotal = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX)
        return 0;

    CMemInStream stream(data, static_cast<std::uint32_t>(size));
    CheckingOutputer outputer;
    if (extractArchive(&stream.vt, outputer))
        outputer.checkComplete();

    std::wstring name;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        name.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    (void)isSafeEntryName(name);
    return 0;
}
