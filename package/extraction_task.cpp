#include "package/extraction_task.h"

#include "installer/shared_state.h"
#include "package/cdiskoutputer.h"
#include "package/cmeminstream.h"
#include "package/copy_task.h"
#include "package/extract_archive.h"
#include "package/staging_directory.h"
#include "platform/win32_api.h"
#include "tool/twthread.h"
#include "ui/installer_events.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

constexpr WORD packageResourceId = 102;

struct FreeDeleter
{
    void operator()(void* block) const { std::free(block); }
};
using PackageBuffer = std::unique_ptr<Byte, FreeDeleter>;

// A private copy of the embedded package; empty when there is none or no
// memory for it.
PackageBuffer loadPackage(std::uint32_t& size)
{
    HMODULE module = platform::win32().GetModuleHandleW(nullptr);
    HRSRC found = platform::win32().FindResourceW(module, MAKEINTRESOURCEW(packageResourceId), L"BINARY");
    HGLOBAL loaded = found != nullptr ? platform::win32().LoadResource(module, found) : nullptr;
    if (loaded == nullptr)
        return {};
    size = platform::win32().SizeofResource(module, found);
    const void* bytes = platform::win32().LockResource(loaded);
    if (bytes == nullptr || size == 0)
        return {};
    PackageBuffer buffer(static_cast<Byte*>(std::malloc(size)));
    if (buffer)
        std::memcpy(buffer.get(), bytes, size);
    return buffer;
}

bool extractPackage(TwThread& worker)
{
    std::uint32_t size = 0;
    const PackageBuffer package = loadPackage(size);
    if (!package)
        return false;
    const std::wstring staging = makeStagingDirectory();
    if (staging.empty())
        return false;
    stagingDirectory.set(staging);
    if (!extractFromMemory(package.get(), size, staging))
        return false;
    worker.post(&copyTask);
    return true;
}

} // namespace

void extractionTask(TwThread& worker)
{
    postExtractionStarted();
    if (!extractPackage(worker))
        postPackageDamaged();
}

bool extractFromMemory(const Byte* data, std::uint32_t size, const std::wstring& folder)
{
    CMemInStream stream(data, size);
    CDiskOutputer outputer(folder);
    return extractArchive(&stream.vt, outputer);
}
