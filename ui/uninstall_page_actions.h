#pragma once
// What the uninstaller's page and its window ask of whoever drives them: the
// uninstaller's controller, a fake in tests. Message thread only. Either
// may end the uninstaller and delete the window and its page: a caller
// returns at once.

class UninstallPageActions
{
public:
    // The user confirmed: the removal starts.
    virtual void beginUninstallFromPage() = 0;
    // Cancel, done, exit, or the close button.
    virtual void quitUninstaller() = 0;

protected:
    ~UninstallPageActions() = default;
};
