// libFuzzer target: decoding runs over arbitrary bytes, as the installer
// runs them over its package: one on the calling thread (CMemInStream,
// extractArchive with its own allocators, folders streamed or decoded
// whole), and one with the folders shared out among three lanes, each into
// outputers that keep nothing but check what they are handed and in which
// order; the two must agree. The entry-name check also gets the bytes
// directly, read as UTF-16. Any sanitizer report, leak or broken promise
// below ends the run as a crash.
#include "package/cmeminstream.h"
#include "package/entry_name.h"
#include "package/extract_archive.h"
#include "package/ioutputer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using package::CMemInStream;
using package::extractArchive;
using package::IOutputer;
using package::isSafeEntryName;
using package::OutputLanes;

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
    bool prepare(std::uint64_t) override
    {
        if (prepared || written != 0)
            broken("prepare came twice or after an entry");
        prepared = true;
        return true;
    }

    bool openEntry(const std::wstring& name, bool isFolder) override
    {
        if (!prepared)
            broken("an entry came before prepare");
        // One path whatever the case of its letters and its slashes, as
        // Windows reads it.
        std::wstring path = name;
        for (wchar_t& unit : path)
            unit = unit == L'/' ? L'\\' : (unit >= L'A' && unit <= L'Z' ? unit - L'A' + L'a' : unit);
        names.insert(path);
        ++opened;
        if (!isSafeEntryName(name))
            broken("an entry the name check refuses reached the outputer");
        if (open)
            broken("an entry was opened while another was open");
        if (written != reported)
            broken("an entry arrived before the previous one was reported");
        open = true;
        folder = isFolder;
        return true;
    }

    bool writeData(const unsigned char* data, std::uint32_t size) override
    {
        if (!open || folder)
            broken("data came without an open file");
        if (size == 0 || data == nullptr)
            broken("an empty or missing piece of data");
        // Every byte is read, so a piece shorter than its size shows.
        for (std::uint32_t i = 0; i < size; ++i)
            sum += data[i];
        return true;
    }

    bool closeEntry() override
    {
        if (!open)
            broken("an entry was closed that was not open");
        open = false;
        ++written;
        return true;
    }

    bool complete() override
    {
        if (completed)
            broken("completed twice");
        completed = true;
        return true;
    }

    void reportProgress(std::uint32_t current, std::uint32_t total) override
    {
        if (open || current != reported || current >= total || (reported != 0 && total != lastTotal))
            broken("progress out of order");
        ++reported;
        lastTotal = total;
    }

    // Every run completes its outputer; a successful one visits every entry
    // of the archive.
    void checkEnd(bool succeeded) const
    {
        if (!completed)
            broken("the run ended without completing its outputer");
        if (succeeded && (open || written != reported || (reported != 0 && reported != lastTotal)))
            broken("a successful run left entries out");
    }

    // Two entries of one path: the laned run refuses the archive.
    bool namesRepeat() const { return names.size() != opened; }

    unsigned sum = 0;

private:
    std::set<std::wstring> names;
    std::uint32_t opened = 0;
    bool prepared = false;
    bool open = false;
    bool folder = false;
    bool completed = false;
    std::uint32_t written = 0;
    std::uint32_t reported = 0;
    std::uint32_t lastTotal = 0;
};

// The outputers of a laned run: each lane's entries open, take data, close
// and are reported one after another; every entry is reported once across
// the lanes; only lane 0 is prepared, before anything else.
class CheckingLanes final : public OutputLanes
{
public:
    unsigned open(unsigned wanted) override
    {
        if (wanted == 0 || !outputers.empty())
            broken("lanes asked for none or twice");
        for (unsigned i = 0; i < wanted && i < 3; ++i)
            outputers.emplace_back(*this, i);
        return static_cast<unsigned>(outputers.size());
    }

    IOutputer& lane(unsigned index) override
    {
        if (index >= outputers.size())
            broken("a lane that was not made");
        return outputers[index];
    }

    void laneStarted(unsigned index) override
    {
        if (index == 0 || index >= outputers.size())
            broken("a lane started that runs on the calling thread, or was not made");
    }

    // After a run: every lane completed; a successful run reported every
    // entry of the archive.
    void checkEnd(bool succeeded) const
    {
        std::uint32_t total = 0;
        for (const Lane& lane : outputers)
        {
            if (!lane.completed)
                broken("a lane was not completed");
            if (succeeded && lane.open)
                broken("a successful run left an entry open");
            total = std::max(total, lane.lastTotal);
        }
        if (succeeded && reported.size() != total)
            broken("a successful laned run left entries out");
    }

    unsigned sum() const
    {
        unsigned all = 0;
        for (const Lane& lane : outputers)
            all += lane.sum;
        return all;
    }

private:
    class Lane final : public IOutputer
    {
    public:
        Lane(CheckingLanes& owner, unsigned index) : owner(owner), index(index) {}

        bool prepare(std::uint64_t) override
        {
            if (index != 0 || prepared || started)
                broken("prepare on another lane, twice or after an entry");
            prepared = true;
            return true;
        }

        bool openEntry(const std::wstring& name, bool isFolder) override
        {
            if (index == 0 && !prepared)
                broken("lane 0 took an entry before prepare");
            if (!isSafeEntryName(name))
                broken("an entry the name check refuses reached a lane");
            if (open)
                broken("a lane opened an entry while another was open");
            started = open = true;
            folder = isFolder;
            return true;
        }

        bool writeData(const unsigned char* data, std::uint32_t size) override
        {
            if (!open || folder || size == 0 || data == nullptr)
                broken("a lane got data without an open file, or an empty piece");
            for (std::uint32_t i = 0; i < size; ++i)
                sum += data[i];
            return true;
        }

        bool closeEntry() override
        {
            if (!open)
                broken("a lane closed an entry that was not open");
            open = false;
            closed = true;
            return true;
        }

        bool complete() override
        {
            if (completed)
                broken("a lane was completed twice");
            completed = true;
            return true;
        }

        void reportProgress(std::uint32_t current, std::uint32_t total) override
        {
            if (open || !closed || current >= total)
                broken("a lane reported an entry it had not closed");
            closed = false;
            lastTotal = total;
            const std::lock_guard<std::mutex> guard(owner.lock);
            if (!owner.reported.insert(current).second)
                broken("an entry was reported twice");
        }

        CheckingLanes& owner;
        const unsigned index;
        bool prepared = false;
        bool started = false;
        bool open = false;
        bool folder = false;
        bool closed = false;
        bool completed = false;
        std::uint32_t lastTotal = 0;
        unsigned sum = 0;
    };

    std::vector<Lane> outputers;
    std::mutex lock;
    std::set<std::uint32_t> reported;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX)
        return 0;

    CMemInStream stream(data, static_cast<std::uint32_t>(size));
    CheckingOutputer outputer;
    const bool alone = extractArchive(&stream.vt, outputer);
    outputer.checkEnd(alone);

    CheckingLanes lanes;
    const bool laned = extractArchive(data, size, lanes, 3);
    lanes.checkEnd(laned);
    if (laned != (alone && !outputer.namesRepeat()))
        broken("the laned run and the run on one thread disagree");
    if (laned && lanes.sum() != outputer.sum)
        broken("the laned run handed on other bytes");

    std::wstring name;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        name.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    (void)isSafeEntryName(name);
    return 0;
}
