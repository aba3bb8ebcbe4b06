#pragma once
// One open registry key, closed by its destructor. Keys are opened in the
// process's default registry view: no view flag is ever passed. Every call
// returns the system's own error code (ERROR_SUCCESS when it worked) and
// leaves its out-parameter untouched when it fails. Any thread, one at a time.

#include "platform/unique_resource.h"

#include <string>

namespace platform
{

class RegKey
{
public:
    // Values longer than this are not read (ERROR_MORE_DATA): every value
    // the installer reads is a short text or number.
    static constexpr DWORD maxValueBytes = 1024;

    RegKey() = default;

    // Creates the key when missing (non-volatile, default security).
    [[nodiscard]] LONG create(HKEY root, const std::wstring& path, REGSAM access);
    [[nodiscard]] LONG open(HKEY root, const std::wstring& path, REGSAM access);
    // The root of the hive of the user the calling thread impersonates (the
    // process's own account's when it impersonates none), for keys below it.
    [[nodiscard]] LONG openCurrentUser(REGSAM access);
    bool isValid() const { return key.isValid(); }
    HKEY get() const { return key.get(); }

    // REG_SZ holding the text up to its first NUL, plus one NUL.
    [[nodiscard]] LONG writeString(const std::wstring& name, const std::wstring& value);
    [[nodiscard]] LONG writeDword(const std::wstring& name, DWORD value);

    // A REG_SZ value's text up to its first NUL, never past the bytes stored.
    // ERROR_UNSUPPORTED_TYPE for a value of another type.
    LONG readString(const std::wstring& name, std::wstring& value) const;
    // ERROR_UNSUPPORTED_TYPE for a value that is not REG_DWORD.
    LONG readDword(const std::wstring& name, DWORD& value) const;

    // ERROR_SUCCESS when the value is there, whatever its type and size.
    [[nodiscard]] LONG findValue(const std::wstring& name) const;

    [[nodiscard]] LONG deleteValue(const std::wstring& name);

    // How many subkeys and values the key holds; needs KEY_QUERY_VALUE.
    [[nodiscard]] LONG countEntries(DWORD& subkeys, DWORD& values) const;
    // Deletes the key `path` below `root` (a predefined key or one open) with
    // its values; refused while it has subkeys.
    [[nodiscard]] static LONG deleteKey(HKEY root, const std::wstring& path);
    // Deletes the key `path` below `root` with everything below it.
    [[nodiscard]] static LONG deleteTree(HKEY root, const std::wstring& path);

private:
    struct RawValue
    {
        DWORD type = REG_NONE;
        DWORD bytes = maxValueBytes;
        BYTE data[maxValueBytes] = {};
    };

    // The value's type and bytes; ERROR_UNSUPPORTED_TYPE when its type is
    // not `expectedType`.
    LONG query(const std::wstring& name, DWORD expectedType, RawValue& value) const;

    UniqueRegistryKey key;
};

}  // namespace platform
