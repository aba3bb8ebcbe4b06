#pragma once
// Stands in for the installation controller behind the page and its window:
// records what their controls ask, proposes a fixed directory and answers
// the directory check as told.

#include "ui/page_actions.h"

#include <string>
#include <vector>

namespace uitest
{

class FakePageActions final : public PageActions
{
public:
    std::wstring getInstallDirectory() const override { return proposed; }

    steps::InstallDirectoryCheck validateInstallDirectory(std::wstring path) override
    {
        checked.push_back(path);
        asked.push_back(L"validate");
        return answer;
    }

    std::wstring getInstalledVersion() const override { return installed; }
    bool installsOlderVersion() const override { return older; }
    void beginInstallFromPage() override { asked.push_back(L"install"); }
    void launchProduct() override { asked.push_back(L"launch"); }
    void quitInstaller() override { asked.push_back(L"quit"); }

    std::wstring proposed = L"C:\\Games\\Tavrenco\\Plovix";
    steps::InstallDirectoryCheck answer = steps::installDirectoryAccepted;
    std::wstring installed;             // the installed version; none by default
    bool older = false;                 // the package is older than it
    std::vector<std::wstring> checked;  // each path handed to the check
    std::vector<std::wstring> asked;    // in order: validate, install, launch, quit
};

}  // namespace uitest
