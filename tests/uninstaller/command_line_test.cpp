// The uninstaller's arguments: which ask for an unattended run, which for
// the help, and which an unattended run refuses.
#include "uninstaller/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uninstaller::readUninstallCommandLine;
using uninstaller::UninstallCommandLine;

namespace
{

TEST(UninstallCommandLine, SwitchesInAnyCaseAndWhatIsRefused)
{
    struct Case
    {
        std::vector<std::wstring> arguments;  // after the program
        bool unattended;
        bool help;
        // The first argument that was not understood, or empty when there was none.
        std::wstring refused;
        bool refusesUnattendedRun;
    };
    // An empty argument is reported as a pair of quotes, since an empty text means that nothing
    // was refused. Of several unknown arguments the first is named: /DIR=C:\x, not /Q. "/S
    // /NORESTART" as a single argument matches no switch. /Q alone is named but refuses no
    // unattended run, because none was asked for.
    const Case cases[] = {
        {{}, false, false, L"", false},
        {{L"/S"}, true, false, L"", false},
        {{L"/s"}, true, false, L"", false},
        {{L"/SILENT"}, true, false, L"", false},
        {{L"/VerySilent"}, true, false, L"", false},
        {{L"/NORESTART", L"/S"}, true, false, L"", false},
        {{L"/?"}, false, true, L"", false},
        {{L"/S", L"/?"}, true, true, L"", true},
        {{L"/S", L"/Q"}, true, false, L"/Q", true},
        {{L"/Q"}, false, false, L"/Q", false},
        {{L"/S", L""}, true, false, L"\"\"", true},
        {{L"/S", L"/DIR=C:\\x", L"/Q"}, true, false, L"/DIR=C:\\x", true},
        {{L"/S /NORESTART"}, false, false, L"/S /NORESTART", false},
    };
    for (const Case& c : cases)
    {
        // The program's own name comes first, as on a real command line, and must not be read as a
        // switch.
        std::vector<std::wstring> arguments = {L"uninstall.exe"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const UninstallCommandLine line = readUninstallCommandLine(arguments);
        std::wstring joined;
        for (const std::wstring& argument : c.arguments)
            joined += L"[" + argument + L"]";
        // The brackets make empty arguments and inner spaces visible in a failure: {/S, ""} prints
        // as [/S][]. Narrowing character by character is enough, as the cases are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(joined.begin(), joined.end()));
        EXPECT_EQ(line.unattended, c.unattended);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.refused, c.refused);
        EXPECT_EQ(line.refusesUnattendedRun(), c.refusesUnattendedRun);
    }
}

}  // namespace
