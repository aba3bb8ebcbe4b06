#pragma once
// The process's one installation controller, set by its constructor: for the
// events posted to the message thread, which carry its address. Everything
// else is handed what it needs.

namespace installer
{

class InstallerApp;

extern InstallerApp* installerAppInstance;

}  // namespace installer
