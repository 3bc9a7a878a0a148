#pragma once

#include <QString>

// The program folder holds Tarvena.ini, the list and menu files, rep/, save/, the error files
// and the home database. It is --home DIR or TARVENA_HOME; without them the executable's folder
// when that folder is writable (a portable install), else ~/.local/share/Tarvena.
namespace ProgramFolder {
// The folder, with a trailing "/"; created when missing. Throws Refusal when it cannot be
// created.
QString resolve(const QString& homeArgument);
QString homeDatabasePath(const QString& programFolder);
// A user name made safe as a file name: anything but letters, digits, "-", "_" and "." becomes
// "_"; leading dots are dropped; empty becomes "_".
QString safeFileName(const QString& name);
QString userIniPath(const QString& programFolder, const QString& user);
// The lock that lets only one copy per user edit: in the user's own runtime folder, where no
// other local user can plant it; the program folder when the system gives no runtime folder.
QString singleCopyLockPath(const QString& programFolder);
} // namespace ProgramFolder
