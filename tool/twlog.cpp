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
#include <cwchar>
#include <cwctype>
#include <optional>

namespace tool
{

namespace
{

constexpr std::int64_t logSizeLimit = 0x2000000;  // 32 MiB
constexpr DWORD writerWakeMs = 5000;
constexpr DWORD writerStopMs = 5000;
// How long the start waits for the writer to open a chosen file: only a hang
// reaches it.
constexpr DWORD openWaitMs = 30000;

// The line every run's log begins with; it tells an earlier log of ours from
// any other file.
constexpr char startModule[] = "KwCore";
constexpr char startFile[] = "tool\\twlog";
constexpr char startFunction[] = "TwLog::start";
constexpr std::int32_t startLine = 76;
constexpr char startText[] = "Start...";
constexpr size_t timestampLength = 23;

// Outlives the logger: lines that end after stop() read it and are dropped.
std::atomic<bool> logStopped{false};

// The file TwLog::useFile chose; empty for the usual place.
std::wstring& chosenLogFile()
{
    static std::wstring file;
    return file;
}

// The folders TwLog::useFolders named; empty for no usual place.
std::wstring& productFoldersOfLog()
{
    static std::wstring folders;
    return folders;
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

// What follows a line's time: " mod:<module>,file:<file>,function:<function>,line:<line>,log:".
std::string recordHeader(const char* module, const char* file, const char* function, std::int32_t line)
{
    char header[512];
    const int length = std::snprintf(header, sizeof(header), " mod:%s,file:%s,function:%s,line:%d,log:", module, file,
                                     function, line);
    return std::string(header, length > 0 ? std::min<size_t>(static_cast<size_t>(length), sizeof(header) - 1) : 0);
}

// "YYYY-MM-DD hh:mm:ss:mmm" with any digits.
bool isTimestamp(const std::string& text)
{
    constexpr char shape[] = "0000-00-00 00:00:00:000";
    if (text.size() != timestampLength)
        return false;
    for (size_t i = 0; i < timestampLength; ++i)
        if (shape[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i])
            return false;
    return true;
}

// An earlier log of this installer: its first line is the logger's start.
bool beginsAsOurLog(TwFile& file)
{
    const std::string tail = recordHeader(startModule, startFile, startFunction, startLine) + startText + "\r\n";
    std::string head(timestampLength + tail.size(), '\0');
    return file.read(head.data(), head.size()) == head.size() && isTimestamp(head.substr(0, timestampLength))
        && head.compare(timestampLength, std::string::npos, tail) == 0;
}

// A drive's full path ("C:\logs\x.log") whose every name Windows opens as
// written.
bool isPlainDrivePath(const std::wstring& path)
{
    const std::vector<std::wstring> levels = directoryLevels(path);
    return levels.size() >= 2 && levels[0].size() == 3 && std::iswalpha(levels[0][0]) && !hasMisreadName(path);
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

}  // namespace

std::wstring escapeLogText(const std::wstring& text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text)
    {
        if (c >= 0x20 && (c < 0x7F || c > 0x9F) && c != L'%')
        {
            escaped += c;
            continue;
        }
        wchar_t code[4];
        std::swprintf(code, 4, L"%%%02X", static_cast<unsigned>(c));
        escaped += code;
    }
    return escaped;
}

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
        // Anyone's choice, from the command line: as the desktop user where
        // there is one, so that Windows checks that user's rights; otherwise
        // with ours, and then only where openChosenFile allows.
        logPath = chosen;
        writesChosenFile = true;
        writesAsDesktopUser = desktopUserToken() != nullptr;
    }
    else if (!productFoldersOfLog().empty())
    {
        // In the desktop user's profile, made as that user; without one, a
        // run as the system account logs in its own profile, which only
        // administrators can change; any other run logs nothing.
        const AsDesktopUser asUser;
        if (asUser.isReady())
            logPath = logFileIn(productDataPath(productFoldersOfLog()));
        else if (asUser.isWithoutUser() && processRunsAsLocalSystem())
        {
            writesAsDesktopUser = false;
            logPath = logFileIn(ownProductDataPath(productFoldersOfLog()));
        }
    }
    wakeEvent.reset(platform::win32().CreateEventW(nullptr, FALSE, FALSE, nullptr));
    openedEvent.reset(platform::win32().CreateEventW(nullptr, TRUE, FALSE, nullptr));
    start();
}

void TwLog::useFile(const std::wstring& path)
{
    chosenLogFile() = path;
}

void TwLog::useFolders(const std::wstring& productFolders)
{
    productFoldersOfLog() = productFolders;
}

bool TwLog::isWriting()
{
    TwLog& log = instance();
    platform::win32().WaitForSingleObject(log.openedEvent.get(), openWaitMs);
    return log.writing;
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
    if (!writerThread)
        platform::win32().SetEvent(openedEvent.get());
    append(startModule, startFile, startFunction, startLine, ansiToWide(startText));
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
    folders.release();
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
    writing = writesChosenFile ? openChosenFile(file) : openUsualFile(file);
    platform::win32().SetEvent(openedEvent.get());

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

bool TwLog::openUsualFile(TwFile& file)
{
    if (!file.open(TwFile::openRead | TwFile::openWrite | TwFile::openAppend))
        return false;
    if (!isOversized(file.size()))
        return true;
    // Our own folder, which only its user (or the system account) writes.
    file.close();
    const std::wstring backup = logPath + L".bak";
    if (fileExists(backup))
        platform::win32().DeleteFileW(backup.c_str());
    platform::win32().MoveFileW(logPath.c_str(), backup.c_str());
    return file.open(TwFile::openRead | TwFile::openWrite | TwFile::openTruncate);
}

bool TwLog::openChosenFile(TwFile& file)
{
    if (!isPlainDrivePath(logPath))
        return false;
    // With our rights, the way to the file must be one no ordinary user can
    // rename, replace or redirect while we write; adding files is theirs.
    if (!writesAsDesktopUser && !folders.hold(folderOf(logPath), HeldDirectory::Kind::wayToIt))
        return false;
    // A name given to us may be any file: only a new one, or one of ours.
    if (!file.open(TwFile::openRead | TwFile::openWrite))
        return false;
    if (file.existed() && !beginsAsOurLog(file))
    {
        file.close();
        return false;
    }
    file.seekToEnd();
    // Emptied where it is: moving it aside by name would rename and delete
    // files it never named.
    if (isOversized(file.size()))
        file.resize(0);
    return true;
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
        writeText(file, recordHeader(record->module, record->file, record->function, record->line));
        writeText(file, wideToUtf8(escapeLogText(record->text)));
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

}  // namespace tool
