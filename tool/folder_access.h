#pragma once
// Who may change a folder and what is made in it, read from a security
// descriptor. Only administrator-class principals are trusted: SYSTEM,
// Administrators, TrustedInstaller, CREATOR OWNER where what this process
// creates is owned by one of them, and under Wine its one user (Wine keeps
// no descriptor: every folder reads as that user's, with full control for
// that user, from its Unix owner and mode, whatever was set on it; nothing
// there could be refused to anyone anyway). Not the installing user's own
// account: under same-user elevation the user's unelevated processes carry
// it too. Any thread.

#include "platform/windows_base.h"

#include <vector>

namespace tool
{

// The rights that let their holder rename, replace, re-permit or delete a
// file or folder, or add to or delete from a folder.
constexpr DWORD changingRights = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA
    | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD;

class TrustedPrincipals
{
public:
    TrustedPrincipals();
    bool include(PSID sid) const;

    TrustedPrincipals(const TrustedPrincipals&) = delete;
    TrustedPrincipals& operator=(const TrustedPrincipals&) = delete;

private:
    std::vector<unsigned char> trustedInstaller;  // its SID
    std::vector<unsigned char> wineUser;          // TOKEN_USER; empty but under Wine
    bool createsAsAdministrator = false;          // CREATOR OWNER stands for a trusted owner
};

// True when an allowing entry of `dacl` gives someone `trusted` does not
// include one of `rights` (generic rights mapped): entries for the object
// itself, and with `inherited` also those only for what is made in it. Also
// true for a DACL that cannot be read through.
bool grantsOthers(const ACL* dacl, DWORD rights, const TrustedPrincipals& trusted, bool inherited);

// True when the DACL of `folder` (opened with READ_CONTROL) gives anyone
// untrusted one of changingRights, on the folder itself or, through its
// inheritable entries, on anything made in it; also when it has an
// inheritable entry that reaches one level only (then what is made in a
// folder made in it differs from what is made in it directly), when it has
// no DACL, and when it cannot be read.
bool passesChangesToOthers(HANDLE folder);

}  // namespace tool
