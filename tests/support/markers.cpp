#include "tests/support/markers.h"

#include "tests/support/files.h"
#include "tests/support/waiting.h"

namespace testsupport
{

std::map<std::wstring, std::wstring> writtenMarker(const std::wstring& path)
{
    std::map<std::wstring, std::wstring> fields;
    eventually([&] {
        fields = readMarker(path);
        return !fields.empty();
    });
    return fields;
}

std::map<std::wstring, std::wstring> readMarker(const std::wstring& path)
{
    const std::string bytes = readFile(path);
    std::wstring text(bytes.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                             static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);

    std::map<std::wstring, std::wstring> fields;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        const size_t equals = line.find(L'=');
        if (equals != std::wstring::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

}  // namespace testsupport
