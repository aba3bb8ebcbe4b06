#pragma once
// The process-wide file logger. Any thread ends a TwLogLine; the line is
// queued with its time and written by the logger's own thread to
// <local app data>\Tavrenco\Plovix\log\<exe name>.log of the desktop user,
// as that user (desktop_user.h); without a desktop user, a run as the system
// account writes to its own local app data and any other run nowhere; or to
// the file that useFile chose. The logger, its thread and its folder come
// into being with the first line; at process exit the logger writes " End.."
// and stops, and later lines are dropped. Writing failures are never
// reported to producers.

#include "platform/unique_resource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class TwFile;

struct TwLogTime
{
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
};

// "YYYY-MM-DD hh:mm:ss:mmm", a colon before the milliseconds.
std::string formatLogTime(const TwLogTime& time);

struct TwLogRecord
{
    char module[64];
    char file[128];
    char function[128];
    std::int32_t line;
    TwLogTime time;
    std::wstring text;
};

class TwLog
{
public:
    // Constructed by the first call, once, whichever threads race to it.
    static TwLog& instance();

    // Before the first line: the log goes to `path` (a full path), created
    // or appended with this process's rights, never through a link: nothing
    // is logged when a folder on the way or the file is one.
    static void useFile(const std::wstring& path);

    // Queues one line stamped with the current local time; names longer than
    // their record fields are cut.
    void append(const char* module, const char* file, const char* function, std::int32_t line,
                const std::wstring& text);

    // Writes what is queued and " End..", then ends the writer (terminated
    // after 5 s). Runs at process exit; from then on every line is dropped.
    void stop();

    TwLog(const TwLog&) = delete;
    TwLog& operator=(const TwLog&) = delete;

private:
    TwLog();
    ~TwLog();

    void start();
    static unsigned __stdcall writerMain(void* self);
    unsigned writerLoop();
    void flushQueue(TwFile& file);

    std::uint32_t threadId = 0;
    std::wstring logPath;
    bool writesAsDesktopUser = true;
    platform::UniqueHandle wakeEvent;
    platform::UniqueHandle writerThread;
    std::mutex queueMutex;
    std::deque<std::unique_ptr<TwLogRecord>> queue;
};

// Inserted before an error number: ", last error is ".
struct LastErrorTag
{
};
inline constexpr LastErrorTag lastErrorTag{};

// One log line, handed to the logger when the object ends. The names are the
// producer's own and must outlive the object (string literals in practice).
class TwLogLine
{
public:
    TwLogLine(const char* module, const char* file, const char* function, std::int32_t line);
    ~TwLogLine();

    TwLogLine& operator<<(const std::wstring& value);
    TwLogLine& operator<<(const wchar_t* value);
    TwLogLine& operator<<(std::uint32_t value);
    TwLogLine& operator<<(LastErrorTag);

    TwLogLine(const TwLogLine&) = delete;
    TwLogLine& operator=(const TwLogLine&) = delete;

private:
    std::wstring text;
    const char* module;
    const char* file;
    const char* function;
    std::int32_t line;
};
