#include "package/cqueuedoutputer.h"

#include "platform/win32_api.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

namespace package
{

namespace
{

// Big enough that handing a batch over costs nothing beside writing it,
// small enough that the two batches stay a few MiB.
constexpr std::size_t batchBytes = std::size_t{4} << 20;
// Entries without data fill no bytes; this bounds a batch of them.
constexpr std::size_t batchCalls = 4096;
// How soon a writer ended from outside is noticed; it signals nothing.
constexpr std::chrono::milliseconds vanishedWriterCheck{100};

}  // namespace

void CQueuedOutputer::Writer::run()
{
    if (owner.background)
        platform::win32().SetThreadPriority(platform::win32().GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    try
    {
        owner.writeBatches();
    }
    catch (...)
    {
        // Whatever ended the writer ends the extraction, as a failure the
        // decoding run sees at its next call.
        {
            std::lock_guard<std::mutex> guard(owner.lock);
            owner.failed = true;
            owner.handed = nullptr;
        }
        owner.changed.notify_all();
    }
}

CQueuedOutputer::CQueuedOutputer(IOutputer& target, bool background) : target(target), background(background) {}

CQueuedOutputer::~CQueuedOutputer()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        ending = true;
    }
    changed.notify_all();
    writer.stop();
}

bool CQueuedOutputer::start()
{
    try
    {
        for (Batch& batch : batches)
        {
            batch.bytes.reserve(batchBytes);
            batch.calls.reserve(batchCalls);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return writer.start();
}

bool CQueuedOutputer::prepare(std::uint64_t unpackedSize)
{
    return target.prepare(unpackedSize);
}

bool CQueuedOutputer::openEntry(const std::wstring& name, bool isFolder)
{
    Call call{isFolder ? Call::Kind::openFolder : Call::Kind::openFile};
    call.name = name;
    return queue(std::move(call));
}

bool CQueuedOutputer::writeData(const unsigned char* data, std::uint32_t size)
{
    while (size > 0)
    {
        if (failed)
            return false;
        std::vector<unsigned char>& bytes = filling->bytes;
        if (bytes.size() == batchBytes || filling->calls.size() == batchCalls)
        {
            if (!handOver())
                return false;
            continue;
        }
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(size, batchBytes - bytes.size()));
        // One piece per file and batch, however the decoder cut the data.
        Call* last = filling->calls.empty() ? nullptr : &filling->calls.back();
        if (last != nullptr && last->kind == Call::Kind::writeData)
            last->size += piece;
        else
        {
            Call call{Call::Kind::writeData};
            call.offset = bytes.size();
            call.size = piece;
            filling->calls.push_back(std::move(call));
        }
        bytes.insert(bytes.end(), data, data + piece);
        data += piece;
        size -= piece;
    }
    return !failed;
}

bool CQueuedOutputer::closeEntry()
{
    return queue(Call{Call::Kind::closeEntry});
}

void CQueuedOutputer::reportProgress(std::uint32_t current, std::uint32_t total)
{
    Call call{Call::Kind::reportProgress};
    call.current = current;
    call.total = total;
    queue(std::move(call));
}

bool CQueuedOutputer::complete()
{
    if (!filling->calls.empty() && !failed)
        handOver();
    {
        std::unique_lock<std::mutex> guard(lock);
        waitForWriter(guard, [this] { return handed == nullptr; });
    }
    // The writer is idle (or gone): the target can be completed from here.
    const bool completed = target.complete();
    return completed && !failed;
}

bool CQueuedOutputer::queue(Call call)
{
    if (failed || (filling->calls.size() == batchCalls && !handOver()))
        return false;
    filling->calls.push_back(std::move(call));
    return true;
}

// Waits until the writer has the previous batch done, gives it this one and
// goes on filling the other.
bool CQueuedOutputer::handOver()
{
    {
        std::unique_lock<std::mutex> guard(lock);
        waitForWriter(guard, [this] { return handed == nullptr || failed; });
        if (failed)
            return false;
        handed = filling;
    }
    changed.notify_all();
    filling = filling == &batches[0] ? &batches[1] : &batches[0];
    filling->calls.clear();
    filling->bytes.clear();
    return true;
}

// A writer whose thread was ended from outside (ExitThread deep in a call,
// TerminateThread) never answers: the decoding run would wait for ever with
// the page stuck in its progress view. Its thread is looked at while waiting.
template <typename Ready>
void CQueuedOutputer::waitForWriter(std::unique_lock<std::mutex>& guard, Ready ready)
{
    while (!changed.wait_for(guard, vanishedWriterCheck, ready))
    {
        if (!writer.vanished())
            continue;
        failed = true;
        handed = nullptr;
        return;
    }
}

void CQueuedOutputer::writeBatches()
{
    for (;;)
    {
        Batch* batch = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return handed != nullptr || ending; });
            if (handed == nullptr)
                return;
            batch = handed;
        }
        const bool replayed = !failed && replay(*batch);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!replayed)
                failed = true;
            handed = nullptr;
        }
        changed.notify_all();
    }
}

bool CQueuedOutputer::replay(const Batch& batch)
{
    for (const Call& call : batch.calls)
    {
        bool done = true;
        switch (call.kind)
        {
            case Call::Kind::openFolder:
            case Call::Kind::openFile:
                done = target.openEntry(call.name, call.kind == Call::Kind::openFolder);
                break;
            case Call::Kind::writeData:
                done = target.writeData(batch.bytes.data() + call.offset, call.size);
                break;
            case Call::Kind::closeEntry:
                done = target.closeEntry();
                break;
            case Call::Kind::reportProgress:
                target.reportProgress(call.current, call.total);
                break;
        }
        if (!done)
            return false;
    }
    return true;
}

}  // namespace package
