#pragma once
// What the page's and the window's controls ask of whoever drives them: the
// installation controller in the installer, a fake in tests. Message thread
// only. The last three may end the installer and delete the window and its
// page: a caller returns at once.

#include "steps/install_directory.h"

#include <string>

class PageActions
{
public:
    // The directory to propose first.
    virtual std::wstring getInstallDirectory() const = 0;
    // Checks and completes the path the user chose; once accepted, it is the
    // installation directory.
    virtual steps::InstallDirectoryCheck validateInstallDirectory(std::wstring path) = 0;
    // The version the machine's records name as installed; empty for none.
    virtual std::wstring getInstalledVersion() const = 0;
    // Whether installing would put an older version over the installed one,
    // which the page asks about first.
    virtual bool installsOlderVersion() const = 0;
    virtual void beginInstallFromPage() = 0;
    virtual void launchProduct() = 0;
    virtual void quitInstaller() = 0;

protected:
    ~PageActions() = default;
};
