#include "tool/twlog.h"

#include "platform/win32_api.h"
#include "tool/clock.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"
#include "tool/strings.h"
#include "tool/twfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace
{

constexpr std::int64_t logSizeLimit = 0x2000000;  // 32 MiB
constexpr DWORD writerWakeMs = 5000;
constexpr DWORD writerStopMs = 5000;

// Outlives the logger: lines that end after stop() read it and are dropped.
std::atomic<bool> logStopped{false};

// The file TwLog::useFile chose; empty for the usual place.
std::wstring& chosenLogFile()
{
    static std::wstring file;
    return file;
}

// The usual place, in a product data folder: "<data>\log\<exe name>.log".
std::wstring logFileIn(const std::wstring& dataPath)
{
    if (dataPath.empty())
        return {};
    std::wstring path = dataPath + L"\\log\\";
    ensureDirectory(path);
    const std::wstring exeName = moduleFileName();
    return path + exeName.substr(0, exeName.rfind(L'.')) + L".log";
}

bool isOversized(std::uint64_t size)
{
    // The unknown size (all bits set) is negative here and never acts.
    return static_cast<std::int64_t>(size) > logSizeLimit;
}

template <size_t N>
void copyTruncated(char (&field)[N], const char* text)
{
    if (text != nullptr)
        std::memcpy(field, text, strnlen(text, N - 1));
}

TwLogTime currentLogTime()
{
    const std::uint64_t sinceUnixEpoch = ticksSince1970();
    const auto seconds = static_cast<__time64_t>(sinceUnixEpoch / ticksPerSecond);

    std::tm local = {};
    _localtime64_s(&local, &seconds);
    TwLogTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.millisecond = static_cast<std::int32_t>((sinceUnixEpoch / 10000) % 1000);
    return time;
}

void writeText(TwFile& file, const std::string& text)
{
    file.write(text.data(), text.size());
}

} // namespace

std::string formatLogTime(const TwLogTime& time)
{
    char buffer[96];  // room for seven fields of any value
    const int length = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d:%03d", time.year,
                                     time.month, time.day, time.hour, time.minute, time.second, time.millisecond);
    return std::string(buffer, length > 0 ? std::min(static_cast<size_t>(length), sizeof(buffer) - 1) : 0);
}

TwLog& TwLog::instance()
{
    // The destructor, registered at exit like any static's, runs stop().
    static TwLog log;
    return log;
}

TwLog::TwLog()
{
    const std::wstring& chosen = chosenLogFile();
    if (!chosen.empty())
    {
        // An administrator's choice, written with our rights: only below
        // folders that no link leads through (the file itself: twfile.h).
        if (isPlainFolderPath(folderOf(chosen)))
            logPath = chosen;
        writesAsDesktopUser = false;
    }
    else
    {
        // In the desktop user's profile, made as that user; without one, a
        // run as the system account logs in its own profile, which only
        // administrators can change; any other run logs nothing.
        const AsDesktopUser asUser;
        if (asUser.isReady())
            logPath = logFileIn(productDataPath());
        else if (asUser.isWithoutUser() && processRunsAsLocalSystem())
        {
            writesAsDesktopUser = false;
            logPath = logFileIn(ownProductDataPath());
        }
    }
    wakeEvent.reset(platform::win32().CreateEventW(nullptr, FALSE, FALSE, nullptr));
    start();
}

void TwLog::useFile(const std::wstring& path)
{
    chosenLogFile() = path;
}

TwLog::~TwLog()
{
    stop();
}

void TwLog::start()
{
    unsigned id = 0;
    const uintptr_t thread = platform::win32().beginthreadex(nullptr, 0, &TwLog::writerMain, this, 0, &id);
    writerThread.reset(reinterpret_cast<HANDLE>(thread));
    threadId = id;
    append("KwCore", "tool\\twlog", "TwLog::start", 76, L"Start...");
}

void TwLog::append(const char* module, const char* file, const char* function, std::int32_t line,
                   const std::wstring& text)
{
    auto record = std::make_unique<TwLogRecord>();  // value-initialised: fields zero-filled
    copyTruncated(record->module, module);
    copyTruncated(record->file, file);
    copyTruncated(record->function, function);
    record->line = line;
    record->time = currentLogTime();
    record->text = text;

    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(std::move(record));
    platform::win32().SetEvent(wakeEvent.get());
}

void TwLog::stop()
{
    if (logStopped.exchange(true))
        return;
    platform::win32().SetEvent(wakeEvent.get());
    if (platform::win32().WaitForSingleObject(writerThread.get(), writerStopMs) == WAIT_TIMEOUT)
        platform::win32().TerminateThread(writerThread.get(), 0xFFFFFFFF);
    writerThread.reset();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.clear();
    }
    wakeEvent.reset();
    logPath.clear();
}

unsigned __stdcall TwLog::writerMain(void* self)
{
    return static_cast<TwLog*>(self)->writerLoop();
}

unsigned TwLog::writerLoop()
{
    // A log in the user's profile is written as the desktop user throughout;
    // without that, nothing is written.
    std::optional<AsDesktopUser> asUser;
    if (writesAsDesktopUser)
        asUser.emplace();
    TwFile file(!asUser || asUser->isReady() ? logPath : std::wstring());
    file.open(TwFile::openRead | TwFile::openWrite | TwFile::openAppend);
    if (isOversized(file.size()))
    {
        file.close();
        const std::wstring backup = logPath + L".bak";
        if (fileExists(backup))
            platform::win32().DeleteFileW(backup.c_str());
        platform::win32().MoveFileW(logPath.c_str(), backup.c_str());
        file.open(TwFile::openRead | TwFile::openWrite | TwFile::openTruncate);
    }

    for (;;)
    {
        platform::win32().WaitForSingleObject(wakeEvent.get(), writerWakeMs);
        // Read before the batch is taken: a line queued while the previous
        // batch was being written is still in this batch when the stop comes.
        const bool stopping = logStopped;
        flushQueue(file);
        if (stopping)
        {
            writeText(file, formatLogTime(currentLogTime()));
            writeText(file, " End..\r\n");
            break;
        }
    }
    return 0;
}

void TwLog::flushQueue(TwFile& file)
{
    std::deque<std::unique_ptr<TwLogRecord>> batch;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        batch.swap(queue);
    }
    // Checked per batch, so one batch may carry the file past the limit.
    if (isOversized(file.size()))
        file.resize(0);

    for (std::unique_ptr<TwLogRecord>& record : batch)
    {
        writeText(file, formatLogTime(record->time));
        char header[512];
        const int length = std::snprintf(header, sizeof(header), " mod:%s,file:%s,function:%s,line:%d,log:",
                                         record->module, record->file, record->function, record->line);
        file.write(header, length > 0 ? std::min<size_t>(static_cast<size_t>(length), sizeof(header) - 1) : 0);
        writeText(file, wideToUtf8(record->text));
        file.write("\r\n", 2);
        record.reset();
    }
}

TwLogLine::TwLogLine(const char* module, const char* file, const char* function, std::int32_t line)
    : module(module), file(file), function(function), line(line)
{
    text.reserve(512);
}

TwLogLine::~TwLogLine()
{
    if (logStopped)
        return;
    TwLog::instance().append(module, file, function, line, text);
}

TwLogLine& TwLogLine::operator<<(const std::wstring& value)
{
    text += value;
    return *this;
}

TwLogLine& TwLogLine::operator<<(const wchar_t* value)
{
    if (value != nullptr)
        text += value;
    return *this;
}

TwLogLine& TwLogLine::operator<<(std::uint32_t value)
{
    text += std::to_wstring(value);
    return *this;
}

TwLogLine& TwLogLine::operator<<(LastErrorTag)
{
    text += ansiToWide(", last error is ");
    return *this;
}
