#pragma once
// The installation record of one run (install_record.h), written in the
// installation directory twice: at the switch, as a top-level entry of the
// unpacked package that the placement switches in last, so that the new
// record replaces the old one in the same step as what it describes and a
// switch put back puts the old one back too; and whole after the finishing
// steps, once the registry records and shortcuts are made. Between the two
// nothing the record lists goes away: the oldest version folder, which the
// finishing steps remove, is left out of both. It lists what this run
// placed and what earlier runs placed that stays: from this directory's
// earlier record the files and folders under top-level names the package
// does not replace; from the record of the installation the registry names
// (the same one, unless the installation moves) its shortcuts, the users'
// values and per-user files, each only while it is still there as far as
// can be seen (another user's profile and hive are not looked into; those
// are carried over as they are). Without an earlier record in this
// directory, the version folder kept as "last" is listed as it lies on
// disk. Made on the message thread once the directory is held as trusted;
// then used on the worker alone.

#include "tool/install_record.h"

#include <optional>
#include <string>
#include <vector>

namespace steps
{

class InstallRecorder
{
public:
    struct Earlier
    {
        // This directory's record, if one was read.
        std::optional<tool::InstallRecord> here;
        // The record of the installation the registry names, if one was
        // read: `here` again when that is this directory.
        std::optional<tool::InstallRecord> installed;
        // The version folder the finishing steps remove from this
        // directory; empty for none.
        std::wstring removedFolder;
        // The version folder kept as "last" in this directory; empty for
        // none.
        std::wstring keptFolder;
    };

    // Notes whether the maker's registry keys are there before anything is
    // written, as whose they are.
    InstallRecorder(std::wstring directory, Earlier earlier, bool withoutShortcuts);

    // The record of what the package places (package_record.h) and what
    // stays, written to `path`.
    bool writeAtSwitch(const tool::InstallRecord& placed, const std::wstring& path);

    // Whether the desktop user's (or without one the all-users) shortcut at
    // `path` is to be made: not when the earlier installation made it and it
    // is gone, or had found it so; that is noted for the record. A shortcut
    // the earlier one could not make is made.
    bool wantsShortcut(const std::wstring& path);
    void shortcutMade(const std::wstring& path);

    // The whole record, to <directory>\installation.record.
    bool rewrite();

    // Whether the record of the installation the registry names was read.
    bool knowsEarlierInstallation() const { return earlier.installed.has_value(); }

    // What the installation the registry names recorded beyond what the new
    // record lists: after a move, what is left for its removal alone (its
    // files and folders, and nothing the new installation took over).
    tool::InstallRecord leftToEarlier() const;

private:
    tool::InstallRecord compose() const;
    void addDirectoryEntries(tool::InstallRecord& record) const;
    void addShortcuts(tool::InstallRecord& record) const;
    void addUserFiles(tool::InstallRecord& record) const;
    bool isOwnUsers(const std::wstring& user) const { return user == userSid; }

    std::wstring directory;
    Earlier earlier;
    bool withoutShortcuts;
    std::wstring userSid;         // the desktop user's; empty without one
    bool makerKeyOurs[2] = {};    // HKEY_LOCAL_MACHINE's, the desktop user's
    tool::InstallRecord placed;   // what the package places, known at the switch
    tool::InstallRecord decided;  // shortcuts made and found removed by this run
};

}  // namespace steps
