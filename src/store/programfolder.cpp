/*
 * Decides where the program keeps its files and builds the paths inside that folder. resolve
 * returns the folder with a trailing slash. homeDatabasePath and userIniPath append names straight
 * onto it, so they expect resolve's result as their argument. User names pass through safeFileName
 * before they become file names.
 */
#include "store/programfolder.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ProgramFolder {

QString resolve(const QString& homeArgument)
{
    QString folder = homeArgument;
    if (folder.isEmpty())
        folder = qEnvironmentVariable("TARVENA_HOME");
    if (folder.isEmpty()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        const QFileInfo exe(exeDir);
        // A writable folder that already holds the program's settings or database is a portable
        // install; any other (a system folder, a build tree) is not made one behind the user's back.
        const bool marked = QFileInfo::exists(exeDir + QStringLiteral("/Tarvena.ini"))
            || QFileInfo::exists(exeDir + QStringLiteral("/VevoR.mdb"));
        if (!exeDir.isEmpty() && exe.isWritable() && marked)
            folder = exeDir;
        else
            folder = QDir::homePath() + QStringLiteral("/.local/share/Tarvena");
    }
    // absolutePath fixes a relative --home argument to the working folder of this moment. mkpath
    // also succeeds when the folder already exists.
    folder = QDir(folder).absolutePath();
    if (!QDir().mkpath(folder))
        throw Refusal(QStringLiteral("Не удалось создать папку программы ") + QDir::toNativeSeparators(folder));
    return folder + u'/';
}

QString homeDatabasePath(const QString& programFolder) { return programFolder + QStringLiteral("VevoR.mdb"); }

QString safeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        out += (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') ? c : QChar(u'_');
    // "../x" becomes ".._x" after the loop and "_x" here, so no result starts with a dot. A name
    // of only dots ends up as "_".
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    if (out.isEmpty())
        out = QStringLiteral("_");
    return out;
}

QString userIniPath(const QString& programFolder, const QString& user)
{
    return programFolder + safeFileName(user) + QStringLiteral(".ini");
}

QString singleCopyLockPath(const QString& programFolder)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = programFolder;
    // Adds the slash only when the chosen folder lacks one, so the runtime folder and the program
    // folder join the file name the same way.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("TARVENAPROGRAM_CHECKEXIST.lock");
}

} // namespace ProgramFolder
