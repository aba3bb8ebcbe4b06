#pragma once
// The process-wide file logger. Any thread ends a TwLogLine; the line is
// queued with its time and written by the logger's own thread to
// <local app data>\<useFolders's folders>\log\<exe name>.log of the desktop user,
// as that user (desktop_user.h); without a desktop user, a run as the system
// account writes to its own local app data and any other run nowhere; or to
// the file that useFile chose. The logger, its thread and its folder come
// into being with the first line; at process exit the logger writes " End.."
// and stops, and later lines are dropped. Writing failures are never
// reported to producers. A line's text is written escaped (escapeLogText):
// what came from outside can never start a line of its own.

#include "platform/unique_resource.h"
#include "tool/held_directory.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace tool
{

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

// The text with every control character (U+0000 to U+001F, U+007F to U+009F)
// and every "%" written as "%" and two upper-case hexadecimal digits ("%0D"
// for CR), so that it stays on its line and reads back unambiguously.
std::wstring escapeLogText(const std::wstring& text);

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

    // Before the first line: the log goes to `path` instead, which anyone
    // who writes the command line chose. It must be a drive's full path whose
    // names Windows opens as written (no device, no last dot or space). With
    // a desktop user it is opened and written as that user; without one,
    // with this process's rights, and only when every folder from the
    // drive's root to the file's is one no ordinary user can rename, replace
    // or redirect (held_directory.h: adding files is allowed), held until
    // the logger stops. Either way only a new file or an earlier log of this
    // installer (its first line is the logger's start line) is written,
    // never through a link or to a file with another name too, and it is
    // never moved aside: one past the limit is emptied in place. Otherwise
    // nothing is logged.
    static void useFile(const std::wstring& path);

    // Before the first line: the folders below local app data that the
    // usual place is in, "<maker>\<product>". Without them, and without
    // useFile, nothing is logged.
    static void useFolders(const std::wstring& productFolders);

    // Starts the logger if no line has, and waits until its writer has
    // opened its file or found that it cannot: true when lines reach a file.
    static bool isWriting();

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
    // On the writer thread; true when the file is open for the lines.
    bool openUsualFile(TwFile& file);
    bool openChosenFile(TwFile& file);
    void flushQueue(TwFile& file);

    std::uint32_t threadId = 0;
    std::wstring logPath;
    bool writesChosenFile = false;
    bool writesAsDesktopUser = true;
    // The way to a chosen file written with our rights, held while we write.
    HeldDirectory folders;
    std::atomic<bool> writing{false};
    platform::UniqueHandle wakeEvent;
    // Set once the writer has opened its file or given up.
    platform::UniqueHandle openedEvent;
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

}  // namespace tool
