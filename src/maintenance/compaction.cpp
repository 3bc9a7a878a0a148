/*
 * Compacts a chosen database file, which may be the session's open database or another file.
 * compact first checks rights and the connected copies, and for the session's own file may first
 * refresh the backup copy. It then runs a full engine check: damage that damagedIndexesOnly puts
 * down to indexes is rebuilt inside a transaction, and that transaction is committed only when a
 * second full check comes back clean. Only then is the file compacted, and the journal entries go
 * into the session's database whichever file was compacted.
 */
#include "maintenance/compaction.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backupcopy.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/filecheck.h"
#include "store/lockregistry.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace Compaction {

QString backupQuestion()
{
    return QStringLiteral("Обновить резервную копию? В случае неудачного окончания операции, Вы сможете восстановить базу "
                          "из резервной копии (меню \"Восстановление\"-\"Перейти на резервную копию\".\r"
                          " Внимание! Если Вы уверены, что база полностью исправна, нажмите \"да\", если Вы пытаетесь "
                          "восстановить неработоспособную базу, нажмите \"нет\".");
}

QString lockedMessage()
{
    return QStringLiteral("К указанной базе присоединены пользователи, добейтесь закрытия базы всеми пользователями (в "
                          "папке базы не должно быть файла блокировок VevoR.ldb) и повторите операцию.");
}

QString failureMessage()
{
    return QStringLiteral("Увы, произошла ошибка при сжатии базы. Попробуйте сделать откат или перейти на резервную копию.");
}

// Divides by 1024 in the system locale with up to 15 significant digits and no group separator:
// 1536 bytes gives 1.5 (1,5 where the comma is the decimal sign), and 20480 bytes gives 20.
QString kilobytes(qint64 bytes)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(bytes) / 1024.0, 'g', 15);
}

bool isSessionFile(const DatabaseSession& session, const QString& path)
{
    // canonicalFilePath is empty for a file that does not exist, so a missing path never matches
    // the session's file; resolving both sides makes two spellings of one file compare equal.
    const QString chosen = QFileInfo(path).canonicalFilePath();
    return !chosen.isEmpty() && chosen == QFileInfo(session.path()).canonicalFilePath();
}

Report compact(DatabaseSession& session, const QString& path, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("SgatBazu"), path);
    Rights::requireAdministrator(session, Critical::MoveOldData);
    Report report;
    report.path = QFileInfo(path).absoluteFilePath();
    const bool own = isSessionFile(session, path);
    const QString folder = QFileInfo(report.path).absolutePath();
    // This copy counts among the connected ones of its own database.
    if (LockRegistry::count(folder) > (own ? 1 : 0))
        throw Refusal(lockedMessage());

    if (own && QFileInfo(BackupCopy::folder(session)).isDir()) {
        switch (prompter.ask(backupQuestion(), Prompter::Choices::YesNoCancel)) {
        case Prompter::Answer::Cancel: return report;
        // update's return value is ignored, so declining its shrink question still lets compaction
        // go on, while its exceptions end compact here.
        case Prompter::Answer::Yes: BackupCopy::update(session, progress, prompter); break;
        case Prompter::Answer::No: break;
        }
    }

    std::unique_ptr<Database> other;
    if (!own) {
        // A file other than the session's gets its own connection, and it must pass looksLikeOurs
        // before anything checks or changes it.
        other = Database::open(report.path);
        if (!Schema::looksLikeOurs(*other))
            throw Refusal(QStringLiteral("Файл ") + QDir::toNativeSeparators(report.path)
                          + QStringLiteral(" не является базой программы; файл не изменён."));
    }
    Database& db = own ? session.db() : *other;
    report.sizeBefore = QFileInfo(report.path).size();

    progress.setText(QStringLiteral("Проверяю базу."));
    report.findings = FileCheck::findings(db, FileCheck::Depth::Full);
    if (!report.findings.isEmpty()) {
        const QStringList indexes = FileCheck::damagedIndexesOnly(report.findings);
        QStringList left = report.findings;
        // The transaction is committed only when the rebuild leaves the full check with no
        // findings, so rebuiltIndexes is set only then.
        if (!indexes.isEmpty()) {
            Transaction tx(db, QStringLiteral("SgatBazu REINDEX"));
            FileCheck::rebuildIndexes(db, indexes);
            left = FileCheck::findings(db, FileCheck::Depth::Full);
            if (left.isEmpty()) {
                tx.commit();
                report.rebuiltIndexes = indexes;
            }
        }
        // The refusal lists at most the first 20 remaining findings.
        if (!left.isEmpty())
            throw Refusal(failureMessage() + QStringLiteral("\nФайл ") + QDir::toNativeSeparators(report.path)
                          + QStringLiteral(" повреждён и оставлен без изменений:\n") + left.mid(0, 20).join(u'\n'));
    }

    progress.setText(QStringLiteral("Сжимаю базу."));
    try {
        FileCheck::compact(db);
    } catch (const DbError& e) {
        throw TarvenaError(failureMessage() + QStringLiteral("\n") + e.driverText());
    }
    // Releases the foreign file's connection (nothing for the session's own file) before the size
    // after compaction is read.
    other.reset();
    report.sizeAfter = QFileInfo(report.path).size();
    report.done = true;
    report.message = QStringLiteral("Поздравляю! База успешно сжата c ") + kilobytes(report.sizeBefore)
                     + QStringLiteral("кбт. до ") + kilobytes(report.sizeAfter) + QStringLiteral("кбт.");
    if (!report.rebuiltIndexes.isEmpty())
        report.message += QStringLiteral("\nИсправлены индексы: ") + report.rebuiltIndexes.join(QStringLiteral(", "));
    // Both journal entries are written only after a successful compaction, and they go to the
    // session's database even when another file was compacted.
    Journal::write(session, QStringLiteral(" Произведено сжатие и восстановление базы."));
    Journal::writeTechnical(session, 5, QDir::toNativeSeparators(report.path));
    return report;
}

} // namespace Compaction
