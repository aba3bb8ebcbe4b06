// The writer thread in front of the disk output: every call reaches the
// target in order, on the writer, batch by batch; decoding goes on while the
// writer writes; a refusal, an exception or the writer's thread ended from
// outside ends the run, never hangs it.
#include "package/cqueuedoutputer.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using package::CQueuedOutputer;
using package::IOutputer;

namespace
{

// Logs every call with the thread it came on; can refuse or throw at a call,
// and hold the first write until the test lets it go.
class LoggingTarget final : public IOutputer
{
public:
    bool prepare(std::uint64_t size) override { return log("prepare " + std::to_string(size)); }

    bool openEntry(const std::wstring& name, bool isFolder) override
    {
        return log((isFolder ? "folder " : "file ") + std::string(name.begin(), name.end()));
    }

    bool writeData(const unsigned char* data, std::uint32_t size) override
    {
        if (gate && !gated)
        {
            gated = true;
            released = ::WaitForSingleObject(gate, 20000) == WAIT_OBJECT_0;
        }
        if (throwAt == static_cast<int>(calls.size()))
            throw std::runtime_error("writer fault");
        if (exitAt == static_cast<int>(calls.size()))
            ::ExitThread(0);
        bytes.append(reinterpret_cast<const char*>(data), size);
        return log("data " + std::to_string(size));
    }

    bool closeEntry() override { return log("close"); }

    bool complete() override { return log("complete"); }

    void reportProgress(std::uint32_t current, std::uint32_t total) override
    {
        log("progress " + std::to_string(current) + "/" + std::to_string(total));
    }

    bool log(const std::string& call)
    {
        const std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
        threads.push_back(::GetCurrentThreadId());
        return refuseAt != static_cast<int>(calls.size()) - 1;
    }

    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<DWORD> threads;
    std::string bytes;
    int refuseAt = -1;
    int throwAt = -1;
    int exitAt = -1;
    HANDLE gate = nullptr;
    bool gated = false;
    bool released = false;
};

std::string piece(std::size_t size, char fill)
{
    return std::string(size, fill);
}

bool write(IOutputer& outputer, const std::string& data)
{
    return outputer.writeData(reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<std::uint32_t>(data.size()));
}

// Consecutive writes into one file as one: how the batches cut them is the
// writer's business.
std::vector<std::string> joinedWrites(const std::vector<std::string>& calls)
{
    std::vector<std::string> joined;
    std::uint64_t size = 0;
    for (const std::string& call : calls)
    {
        if (call.rfind("data ", 0) == 0)
        {
            size += std::stoull(call.substr(5));
            continue;
        }
        if (size != 0)
            joined.push_back("data " + std::to_string(size));
        size = 0;
        joined.push_back(call);
    }
    return joined;
}

TEST(CQueuedOutputer, EveryCallReachesTheTargetInOrderOnTheWriter)
{
    LoggingTarget target;
    std::vector<std::string> expected;
    std::string expectedBytes;
    {
        CQueuedOutputer writer(target);
        ASSERT_TRUE(writer.start());
        ASSERT_TRUE(writer.prepare(123));
        expected.push_back("prepare 123");
        // More calls than one batch takes, then more data than one holds, in
        // pieces that do not line up with the batches.
        for (std::uint32_t i = 0; i < 3000; ++i)
        {
            const std::string name = "f" + std::to_string(i);
            ASSERT_TRUE(writer.openEntry(std::wstring(name.begin(), name.end()), i % 3 == 0));
            expected.push_back((i % 3 == 0 ? "folder " : "file ") + name);
            if (i % 3 != 0)
            {
                const std::string data = name + ";";
                ASSERT_TRUE(write(writer, data));
                expected.push_back("data " + std::to_string(data.size()));
                expectedBytes += data;
            }
            ASSERT_TRUE(writer.closeEntry());
            writer.reportProgress(i, 3001);
            expected.push_back("close");
            expected.push_back("progress " + std::to_string(i) + "/3001");
        }
        ASSERT_TRUE(writer.openEntry(L"big", false));
        const std::string big = piece(3 << 20, 'a') + piece(3 << 20, 'b') + piece(3 << 20, 'c');
        for (std::size_t done = 0; done < big.size(); done += 1 << 20)
            ASSERT_TRUE(write(writer, big.substr(done, 1 << 20)));
        expectedBytes += big;
        expected.insert(expected.end(), {"file big", "data " + std::to_string(big.size()), "close"});
        ASSERT_TRUE(writer.closeEntry());
        EXPECT_TRUE(writer.complete());
    }
    expected.push_back("complete");
    EXPECT_EQ(joinedWrites(target.calls), expected);
    EXPECT_EQ(target.bytes, expectedBytes);

    // Batches of at most 4 MiB, one write per file and batch.
    const auto bigFile = std::find(target.calls.begin(), target.calls.end(), "file big");
    const auto writes = std::count_if(bigFile, target.calls.end(),
                                      [](const std::string& call) { return call.rfind("data ", 0) == 0; });
    EXPECT_GE(writes, 3);
    EXPECT_LE(writes, 4);
    for (auto call = bigFile; call != target.calls.end(); ++call)
        if (call->rfind("data ", 0) == 0)
            EXPECT_LE(std::stoull(call->substr(5)), 4u << 20);

    const DWORD caller = ::GetCurrentThreadId();
    EXPECT_EQ(target.threads.front(), caller) << "prepare is asked at once";
    EXPECT_EQ(target.threads.back(), caller) << "complete runs once the writer is idle";
    for (std::size_t i = 1; i + 1 < target.threads.size(); ++i)
        ASSERT_NE(target.threads[i], caller) << target.calls[i];
}

TEST(CQueuedOutputer, TheCallerFillsTheNextBatchWhileTheWriterWrites)
{
    platform::UniqueHandle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(gate.isValid());
    LoggingTarget target;
    target.gate = gate.get();
    CQueuedOutputer writer(target);
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.openEntry(L"f", false));
    // The first batch goes to the writer, which holds on to its first write;
    // the second fills meanwhile without waiting for it.
    ASSERT_TRUE(write(writer, piece(4 << 20, 'a')));
    ASSERT_TRUE(write(writer, piece(4 << 20, 'b')));
    ::SetEvent(gate.get());
    ASSERT_TRUE(writer.closeEntry());
    EXPECT_TRUE(writer.complete());
    EXPECT_TRUE(target.released) << "the caller waited for the writer";
    EXPECT_EQ(target.bytes, piece(4 << 20, 'a') + piece(4 << 20, 'b'));
}

struct Ending
{
    const char* name;
    int LoggingTarget::*at;
    int call;
};

// At the second file: its opening (call 4) refused, or its data (call 5) met
// by an exception or by the end of the writer's thread.
const Ending endings[] = {
    {"the target refuses an entry", &LoggingTarget::refuseAt, 4},
    {"the writer ends by an exception", &LoggingTarget::throwAt, 5},
    {"the writer's thread is ended without a word", &LoggingTarget::exitAt, 5},
};

TEST(CQueuedOutputer, AfterARefusalOrAnEarlyEndNothingMoreReachesTheTarget)
{
    for (const Ending& ending : endings)
    {
        SCOPED_TRACE(ending.name);
        LoggingTarget target;
        target.*ending.at = ending.call;
        CQueuedOutputer writer(target);
        ASSERT_TRUE(writer.start());
        bool accepted = true;
        int entries = 0;
        // Whole batches go on until the refusal shows, as in a decoding run.
        for (; accepted && entries < 1000; ++entries)
        {
            accepted = writer.openEntry(L"f", false) && write(writer, piece(1 << 20, 'x')) && writer.closeEntry();
            if (accepted)
                writer.reportProgress(static_cast<std::uint32_t>(entries), 1000);
        }
        EXPECT_FALSE(accepted);
        EXPECT_LT(entries, 20) << "the refusal took too long to show";
        EXPECT_FALSE(writer.complete());
        EXPECT_FALSE(writer.openEntry(L"later", true));
        EXPECT_EQ(
            target.calls,
            (std::vector<std::string>{"file f", "data 1048576", "close", "progress 0/1000", "file f", "complete"}));
    }
}

uintptr_t __cdecl noThread(void*, unsigned, platform::BeginThreadProc, void*, unsigned, unsigned*)
{
    errno = EAGAIN;
    return 0;
}

TEST(CQueuedOutputer, WithoutAWriterThreadNothingStarts)
{
    LoggingTarget target;
    platform::ScopedWin32Override override;
    platform::win32().beginthreadex = &noThread;
    CQueuedOutputer writer(target);
    EXPECT_FALSE(writer.start());
}

}  // namespace
