#pragma once
// An outputer in front of another, driven by a writer thread of its own: the
// decoding run's calls are collected into batches of up to 4 MiB of file
// data or 4096 calls, and the writer replays one batch on the target while
// the next one fills, so that decoding and writing overlap. The target sees
// every call in the order given, on the writer thread, so its progress
// reports come from there, each after its entry is on disk. Once the target
// has refused something, or the writer has ended early (by an exception, or
// its thread ended from outside), every later call here answers false and
// nothing more reaches the target: the decoding run fails as it would on a
// failed write, and its thread reports the failure.
// One thread, the decoding run's, calls this object.

#include "package/ioutputer.h"
#include "tool/twthread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace package
{

class CQueuedOutputer final : public IOutputer
{
public:
    // A background writer runs below the normal priority, so that the
    // message thread, and the decoding it writes for, go first.
    explicit CQueuedOutputer(IOutputer& target, bool background = false);
    // Lets the writer finish the batch it holds, then ends it.
    ~CQueuedOutputer();

    CQueuedOutputer(const CQueuedOutputer&) = delete;
    CQueuedOutputer& operator=(const CQueuedOutputer&) = delete;

    // Takes the batches' memory and starts the writer; false when either
    // cannot be had.
    bool start();

    // Asked of the target at once, before any entry is handed over.
    bool prepare(std::uint64_t unpackedSize) override;
    // These queue the call; false once the target has failed.
    bool openEntry(const std::wstring& name, bool isFolder) override;
    bool writeData(const unsigned char* data, std::uint32_t size) override;
    bool closeEntry() override;
    void reportProgress(std::uint32_t current, std::uint32_t total) override;
    // Hands over what is queued and waits until the writer has replayed it
    // all; then completes the target. True when the target took everything.
    bool complete() override;

private:
    struct Call
    {
        enum class Kind
        {
            openFolder,
            openFile,
            writeData,
            closeEntry,
            reportProgress
        };
        Kind kind;
        std::wstring name;
        std::size_t offset = 0;  // writeData: where its bytes start in the batch
        std::uint32_t size = 0;
        std::uint32_t current = 0;
        std::uint32_t total = 0;
    };

    struct Batch
    {
        std::vector<Call> calls;
        std::vector<unsigned char> bytes;
    };

    class Writer final : public tool::TwThreadBase
    {
    public:
        explicit Writer(CQueuedOutputer& owner) : owner(owner) {}

        bool vanished() const { return hasThread() && hasThreadEnded(); }

    protected:
        void run() override;

    private:
        CQueuedOutputer& owner;
    };

    bool queue(Call call);
    bool handOver();
    template <typename Ready>
    void waitForWriter(std::unique_lock<std::mutex>& guard, Ready ready);
    void writeBatches();
    bool replay(const Batch& batch);

    IOutputer& target;
    const bool background;
    Batch batches[2];
    Batch* filling = &batches[0];

    std::mutex lock;
    std::condition_variable changed;
    Batch* handed = nullptr;  // the batch the writer replays, under lock
    bool ending = false;      // under lock
    std::atomic<bool> failed{false};

    Writer writer{*this};
};

}  // namespace package
