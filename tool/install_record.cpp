#include "tool/install_record.h"

#include "tool/strings.h"
#include "tool/twfile.h"

#include <cwchar>
#include <utility>

namespace tool
{

namespace
{

constexpr char heading[] = "installation record 1";
// Program Files' grants for a file, not inherited: a directory may pass
// write rights on to what is made in it.
constexpr wchar_t recordDescriptor[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";
// A line per file of the installation: far beyond any package's count.
constexpr std::uint64_t largestRecord = std::uint64_t{64} << 20;

// No field may hold what separates fields and lines.
bool isField(const std::wstring& text)
{
    return text.find_first_of(L"\t\r\n") == std::wstring::npos;
}

std::wstring hex(std::uint32_t value)
{
    wchar_t text[9] = {};
    std::swprintf(text, 9, L"%08x", value);
    return text;
}

bool number(const std::wstring& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    value = std::wcstoull(text.c_str(), nullptr, 10);
    return std::to_wstring(value) == text;  // no overflow, no leading zeros
}

bool crcOf(const std::wstring& text, std::uint32_t& value)
{
    if (text.size() != 8 || text.find_first_not_of(L"0123456789abcdef") != std::wstring::npos)
        return false;
    value = static_cast<std::uint32_t>(std::wcstoul(text.c_str(), nullptr, 16));
    return true;
}

bool isRoot(const std::wstring& root, const std::wstring& user)
{
    return (root == L"HKLM" && user.empty()) || (root == L"HKCU" && !user.empty());
}

class Lines
{
public:
    // False once a field could not be written as one.
    bool add(std::initializer_list<std::wstring> fields)
    {
        bool first = true;
        for (const std::wstring& field : fields)
        {
            valid = valid && isField(field);
            text += (first ? L"" : L"\t") + field;
            first = false;
        }
        text += L'\n';
        return valid;
    }

    bool valid = true;
    std::wstring text;
};

bool parseLine(const std::vector<std::wstring>& f, InstallRecord& record, bool& versionSeen)
{
    const std::wstring& kind = f[0];
    if (kind == L"version" && f.size() == 2 && !versionSeen && !f[1].empty())
    {
        versionSeen = true;
        record.version = f[1];
        return true;
    }
    if (kind == L"folder" && f.size() == 2 && !f[1].empty())
    {
        record.folders.push_back(f[1]);
        return true;
    }
    if (kind == L"file" && f.size() == 4 && !f[3].empty())
    {
        InstallRecord::File file{f[3]};
        record.files.push_back(file);
        return number(f[1], record.files.back().size) && crcOf(f[2], record.files.back().crc);
    }
    if (kind == L"value" && f.size() == 5 && isRoot(f[1], f[2]) && !f[3].empty())
    {
        record.values.push_back({f[1], f[2], f[3], f[4]});
        return true;
    }
    if (kind == L"key" && f.size() == 4 && isRoot(f[1], f[2]) && !f[3].empty())
    {
        record.keys.push_back({f[1], f[2], f[3]});
        return true;
    }
    if (kind == L"shortcut" && f.size() == 3 && !f[2].empty())
    {
        record.shortcuts.push_back({f[1], f[2]});
        return true;
    }
    if (kind == L"userfile" && f.size() == 5 && !f[1].empty() && !f[4].empty())
    {
        InstallRecord::UserFile file{f[1], f[4]};
        record.userFiles.push_back(file);
        return number(f[2], record.userFiles.back().size) && crcOf(f[3], record.userFiles.back().crc);
    }
    if (kind == L"removedshortcut" && f.size() == 3 && !f[2].empty())
    {
        record.removedShortcuts.push_back({f[1], f[2]});
        return true;
    }
    if (kind == L"noshortcuts" && f.size() == 1 && !record.withoutShortcuts)
    {
        record.withoutShortcuts = true;
        return true;
    }
    return false;
}

}  // namespace

std::string installRecordText(const InstallRecord& record)
{
    Lines lines;
    lines.add({L"version", record.version});
    for (const std::wstring& folder : record.folders)
        lines.add({L"folder", folder});
    for (const InstallRecord::File& file : record.files)
        lines.add({L"file", std::to_wstring(file.size), hex(file.crc), file.path});
    for (const InstallRecord::Value& value : record.values)
        lines.add({L"value", value.root, value.user, value.key, value.name});
    for (const InstallRecord::Key& key : record.keys)
        lines.add({L"key", key.root, key.user, key.key});
    for (const InstallRecord::Shortcut& shortcut : record.shortcuts)
        lines.add({L"shortcut", shortcut.user, shortcut.path});
    for (const InstallRecord::UserFile& file : record.userFiles)
        lines.add({L"userfile", file.user, std::to_wstring(file.size), hex(file.crc), file.path});
    if (record.withoutShortcuts)
        lines.add({L"noshortcuts"});
    for (const InstallRecord::Shortcut& shortcut : record.removedShortcuts)
        lines.add({L"removedshortcut", shortcut.user, shortcut.path});
    if (!lines.valid || record.version.empty())
        return {};
    return std::string(heading) + "\n" + wideToUtf8(lines.text);
}

bool parseInstallRecord(const std::string& text, InstallRecord& record)
{
    const std::string first = std::string(heading) + "\n";
    if (text.compare(0, first.size(), first) != 0 || text.back() != '\n')
        return false;
    const std::wstring body = utf8ToWide(text.substr(first.size()));
    if (wideToUtf8(body) != text.substr(first.size()))
        return false;  // not UTF-8
    InstallRecord read;
    bool versionSeen = false;
    for (size_t start = 0; start < body.size();)
    {
        const size_t end = body.find(L'\n', start);
        const std::wstring line = body.substr(start, end - start);
        if (line.find(L'\r') != std::wstring::npos || !parseLine(splitString(line, L'\t', false), read, versionSeen))
            return false;
        start = end + 1;
    }
    if (!versionSeen)
        return false;
    record = std::move(read);
    return true;
}

bool writeInstallRecord(const std::wstring& path, const InstallRecord& record)
{
    const std::string text = installRecordText(record);
    return !text.empty() && writeWholeFile(path, text, recordDescriptor);
}

RecordRead readInstallRecord(const std::wstring& path, InstallRecord& record)
{
    std::string text;
    switch (readWholeFile(path, largestRecord, text))
    {
        case WholeFileRead::missing:
            return RecordRead::missing;
        case WholeFileRead::unreadable:
            return RecordRead::unreadable;
        case WholeFileRead::read:
            break;
    }
    return !text.empty() && parseInstallRecord(text, record) ? RecordRead::read : RecordRead::unreadable;
}

}  // namespace tool
