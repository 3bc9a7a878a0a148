/*
 * Builds, checks and unpacks the program's zip backups with libzip. write() gathers the files
 * named by entries() from the backup folder and the database folder and zips them under target
 * plus ".part". It reads the result back and compares every entry byte for byte with its source,
 * then fsyncs and renames it to target. archive() wraps write() with the lock checks, the optional
 * backup-copy refresh and the journal lines. restore() runs test() first, then reopens the archive
 * and extracts entries looked up by the fixed names of entries() into fixed folders. Reader owns
 * one open archive and streams an entry in 1 MiB pieces to a sink, which comparing, extracting and
 * testing each supply.
 */
#include "maintenance/backuparchive.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backupcopy.h"
#include "maintenance/jetimport.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace BackupArchive {

namespace {
QString native(const QString& path) { return QDir::toNativeSeparators(path); }
// Name of the database entry inside every archive, and the file name it is restored under in the
// backup folder.
const QString DatabaseEntry = QStringLiteral("VevoR.mdb");
// Size of each piece Reader::read hands to its sink: 1 MiB.
constexpr qint64 Chunk = 1 << 20;

QString zipText(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }
QString zipText(int code)
{
    // Turns a bare libzip error code, as zip_open reports it, into text; the zip_error_t is set up
    // and freed here.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = zipText(&error);
    zip_error_fini(&error);
    return text;
}

// An archive opened for reading, closed on every path.
class Reader {
public:
    explicit Reader(const QString& path)
    {
        int code = 0;
        // ZIP_CHECKCONS asks libzip to check the archive's consistency on open. On failure m_zip
        // stays null and the code's text is kept for failure().
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!m_zip)
            m_failure = zipText(code);
    }
    ~Reader()
    {
        // zip_discard closes without writing anything back, which suits an archive opened
        // read-only.
        if (m_zip)
            zip_discard(m_zip);
    }
    // Copying is deleted so one archive handle is never discarded twice.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    zip_t* get() const { return m_zip; }
    QString failure() const { return m_failure; }

    // Reads entry `index` through, handing each piece to `sink`; the checksum is verified at its
    // end. Empty on success, else why not.
    QString read(zip_uint64_t index, const std::function<bool(const char*, qint64)>& sink) const
    {
        // Each call opens the entry afresh, so the same entry can be read more than once through
        // one Reader.
        zip_file_t* file = zip_fopen_index(m_zip, index, 0);
        if (!file)
            return zipText(zip_get_error(m_zip));
        QByteArray buffer(Chunk, Qt::Uninitialized);
        QString failure;
        for (;;) {
            // zip_fread gives the byte count, 0 at the end of the entry, or a negative value on
            // error; a checksum mismatch is reported through the negative path.
            const zip_int64_t n = zip_fread(file, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                failure = zipText(zip_file_get_error(file));
                break;
            }
            if (n == 0)
                break;
            // A sink returning false stops the read at once, and the fixed text becomes the
            // result.
            if (!sink(buffer.constData(), n)) {
                failure = QStringLiteral("запись не совпадает с исходным файлом или не может быть записана");
                break;
            }
        }
        // Reached on every exit from the loop, so the entry is closed whether reading succeeded or
        // not.
        zip_fclose(file);
        return failure;
    }

private:
    zip_t* m_zip = nullptr;
    QString m_failure;
};

bool replaceFile(const QString& from, const QString& to, QString* error)
{
    std::error_code ec;
    // Paths go through UTF-16 so non-ASCII names reach the file system intact; on POSIX, rename
    // replaces an existing destination.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()), ec);
    if (ec)
        *error = QString::fromLocal8Bit(ec.message());
    return !ec;
}

// A finished archive goes to removable media: it is on the medium before it takes its name.
bool syncFile(const QString& path)
{
    QFile f(path);
    // fsync on a read-only descriptor still flushes the file's data to the device; failing to open
    // or to sync both count as not synced.
    return f.open(QIODevice::ReadOnly) && ::fsync(f.handle()) == 0;
}

void reportProgress(zip_t*, double done, void* state)
{
    // libzip reports a fraction from 0 to 1 while zip_close writes, so 0.37 becomes position 37.
    static_cast<Progress*>(state)->setPosition(int(done * 100));
}

// Compares every entry of the archive at `path` with its source, in the list's order.
QString compareWithSources(const QString& path, const QList<std::pair<QString, QString>>& added, Progress& progress)
{
    // Opens the finished ".part" file anew, so what is compared is what was written to the medium.
    Reader reader(path);
    if (!reader.get())
        return reader.failure();
    // A differing entry count fails before any content is read.
    if (zip_get_num_entries(reader.get(), 0) != added.size())
        return QStringLiteral("в архиве не то число файлов");
    for (qsizetype i = 0; i < added.size(); ++i) {
        const auto& [name, source] = added.at(i);
        // Position is the share of entries started; for example, i = 2 of 8 gives 25.
        progress.setPosition(int(100 * i / added.size()));
        // Entries must sit at the index they were added at. ZIP_FL_ENC_RAW returns the stored name
        // bytes, which write() stored as UTF-8.
        if (QString::fromUtf8(zip_get_name(reader.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW)) != name)
            return QStringLiteral("файл ") + name + QStringLiteral(" не на своём месте");
        QFile original(source);
        if (!original.open(QIODevice::ReadOnly))
            return QStringLiteral("не удалось прочитать ") + native(source);
        QByteArray expected;
        const QString failure = reader.read(zip_uint64_t(i), [&](const char* data, qint64 n) {
            // Each piece is matched against the same number of bytes from the source. A short
            // source read or any differing byte returns false, and that ends the read.
            expected = original.read(n);
            return expected.size() == n && memcmp(expected.constData(), data, size_t(n)) == 0;
        });
        if (!failure.isEmpty())
            return name + QStringLiteral(": ") + failure;
        // The entry ended while source bytes remain, so the archived copy is shorter than its
        // source.
        if (!original.atEnd())
            return name + QStringLiteral(": запись короче исходного файла");
    }
    return {};
}

// Writes an entry to `target` through a temporary file beside it.
QString extract(const Reader& reader, zip_uint64_t index, const QString& target)
{
    // QSaveFile writes to a temporary file and renames it only on commit, so target keeps its old
    // content until the entry was read whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QString failure =
        reader.read(index, [&](const char* data, qint64 n) { return out.write(data, n) == n; });
    if (!failure.isEmpty()) {
        // Cancelling makes the commit below unreachable for this file and discards the temporary
        // data.
        out.cancelWriting();
        return failure;
    }
    if (!out.commit())
        return out.errorString();
    return {};
}

QString missingEntryMessage(const QString& archivePath, const QString& name)
{
    return QStringLiteral("В архиве ") + native(archivePath) + QStringLiteral(" не найден файл ") + name + u'.';
}

// The database entry goes to a temporary file in the backup folder and replaces the backup copy
// only when it is a whole database of ours. An archive of the old program carries a Jet file: it
// is imported into a new database first, and that one takes the copy's place.
QString restoreDatabase(const Reader& reader, zip_uint64_t index, const QString& backupFolder, Progress& progress,
                        QStringList* importLines)
{
    const QString target = backupFolder + DatabaseEntry;
    // part receives the raw entry; imported receives an old-format database after conversion;
    // target is the backup copy itself.
    const QString part = target + QStringLiteral(".part");
    const QString imported = target + QStringLiteral(".import");
    // Leftovers of an earlier interrupted restore are removed before anything is written.
    QFile::remove(part);
    QFile::remove(imported);
    QString failure;
    {
        // The scope closes the file before it is inspected, imported or renamed.
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly))
            return out.errorString();
        failure = reader.read(index, [&](const char* data, qint64 n) { return out.write(data, n) == n; });
        if (failure.isEmpty() && !out.flush())
            failure = out.errorString();
    }
    QString candidate = part;
    // Only a fully read part is checked for the old format. The import result then becomes the
    // candidate instead of the part, and the import report goes to importLines.
    if (failure.isEmpty() && JetImport::isJetFile(part)) {
        try {
            *importLines = JetImport::describe(JetImport::importFile(part, imported, progress));
            candidate = imported;
        } catch (const TarvenaError& e) {
            failure = QStringLiteral("база старого формата не импортирована: ") + e.message();
        }
    }
    if (failure.isEmpty()) {
        failure = BackupCopy::fileVerdict(candidate);
        // fileVerdict names the temporary file; its path is replaced by the entry name so the
        // message speaks of DatabaseEntry rather than the .part or .import file.
        failure.replace(native(candidate), DatabaseEntry);
    }
    if (failure.isEmpty())
        replaceFile(candidate, target, &failure);
    // Both temporaries are removed whatever the outcome; after a successful rename the candidate
    // no longer exists under its temporary name.
    QFile::remove(part);
    QFile::remove(imported);
    return failure;
}
} // namespace

const QList<Entry>& entries()
{
    using R = Entry::Restore;
    // Built once on the first call. write() adds entries in this order and compareWithSources
    // expects that order. Only the first entry comes from the backup folder. Never entries are
    // archived but never restored, and Unasked ones are restored without a question.
    static const QList<Entry> list = {
        {DatabaseEntry, true, R::Asked, {}},
        {QStringLiteral("Tarvena.ini"), false, R::Asked, QStringLiteral("Копируем файл с настройками программы Tarvena.ini")},
        {QStringLiteral("izveshenie.doc"), false, R::Asked,
         QStringLiteral("Копируем файл с настройками извещения при печати в word izveshenie.doc")},
        {QStringLiteral("predupregdenie.doc"), false, R::Asked,
         QStringLiteral("Копируем файл с настройками предупреждения при печати в word predupregdenie.doc")},
        {QStringLiteral("FAO.xxl"), false, R::Unasked, {}},
        {QStringLiteral("FO.xxl"), false, R::Unasked, {}},
        {QStringLiteral("GO.xxl"), false, R::Unasked, {}},
        {QStringLiteral("Master.xxl"), false, R::Asked, QStringLiteral("Копируем файл с фамилиями мастеров Master.xxl")},
        {QStringLiteral("Dogovor.txt"), false, R::Asked, QStringLiteral("Копируем файл с настройками договора Dogovor.txt")},
        {QStringLiteral("OO.xxl"), false, R::Unasked, {}},
        {QStringLiteral("UO.xxl"), false, R::Unasked, {}},
        {QStringLiteral("stolb.ini"), false, R::Never, {}},
        {QStringLiteral("Dogovor2.txt"), false, R::Asked, QStringLiteral("Копируем файл с настройками договора Dogovor2.txt")},
        {QStringLiteral("Dogovor1.txt"), false, R::Asked, QStringLiteral("Копируем файл с настройками договора Dogovor1.txt")},
        {QStringLiteral("marka.log"), false, R::Unasked, {}},
        {QStringLiteral("vid.log"), false, R::Unasked, {}},
        {QStringLiteral("Menu.cfg"), false, R::Unasked, {}},
        {QStringLiteral("Menu1.cfg"), false, R::Unasked, {}},
    };
    return list;
}

QStringList askedOrder()
{
    // This order differs from entries(). Each name here takes its question from the matching
    // entry, so a name absent there would be asked with an empty question.
    return {QStringLiteral("Tarvena.ini"),  QStringLiteral("izveshenie.doc"), QStringLiteral("Master.xxl"),
            QStringLiteral("predupregdenie.doc"), QStringLiteral("Dogovor.txt"), QStringLiteral("Dogovor1.txt"),
            QStringLiteral("Dogovor2.txt")};
}

QString folderOn(const QString& medium)
{
    QString base = QDir::fromNativeSeparators(medium);
    // A trailing separator is added only when missing, so "E:" and "E:/" both give "E:/Arhi/".
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QStringLiteral("Arhi/");
}

QString folder(const QString& programFolder)
{
    const QString medium = SettingsFile(programFolder + QStringLiteral("Tarvena.ini")).get(Keys::ArchiveFolder);
    // An empty setting falls back to the program folder.
    return folderOn(medium.isEmpty() ? programFolder : medium);
}

QString fileName(const QDateTime& moment)
{
    // Names carry seconds, so archives written a second or more apart differ; write() refuses a
    // name that already exists.
    return QStringLiteral("Tarvena_") + moment.toString(QStringLiteral("dd_MM_yy_hh-mm-ss")) + QStringLiteral(".zip");
}

QStringList list(const QString& archiveFolder)
{
    const QDir dir(archiveFolder);
    QStringList paths;
    // Hidden and system files match too, and the file system's order is kept.
    for (const QString& name : dir.entryList({QStringLiteral("Tarvena_*.zip")},
                                             QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        paths << dir.absoluteFilePath(name);
    return paths;
}

QString testFailedMessage()
{
    return QStringLiteral("При тестировании архивного файла на целостность выявлена ошибка, восстановление из него "
                          "невозможно!");
}
QString failedMessage() { return QStringLiteral("Операция архивирования на внешний носитель закончена неудачно."); }
QString noArchivesMessage(const QString& archiveFolder)
{
    return QStringLiteral("В директории ") + native(archiveFolder)
           + QStringLiteral(" резервных копий не найдено. Если Вы имеете резервные копии в другом месте, положите их в "
                            "данную директорию и повторите операцию.");
}
QString restoredMessage()
{
    return QStringLiteral("Восстановление закончено. Откройте резервную копию (в меню \"восстановление\"-\"открыть "
                          "резервную копию\"), если она открылась нормально и содержит все необходимые Вам сведения, "
                          "нажмите в меню \"восстановление\"-\"перейти на резервную копию\" и перезапустите программу.");
}

Written write(const QString& databaseFolder, const QString& target, Progress& progress)
{
    OperationScope op(QStringLiteral("ArchiveWrite"), target);
    Written written;
    written.path = target;
    QList<std::pair<QString, QString>> added;
    for (const Entry& e : entries()) {
        // Only entries marked fromBackupFolder come from the Rezerv folder; the rest come from the
        // database folder itself.
        const QString source = (e.fromBackupFolder ? BackupCopy::folderOf(databaseFolder) : databaseFolder) + e.name;
        if (QFileInfo(source).isFile())
            added.append({e.name, source});
        else
            written.missing << e.name;
    }
    // An existing target is refused before any work, so it is never overwritten.
    if (QFileInfo::exists(target))
        throw TarvenaError(QStringLiteral("Архив ") + native(target) + QStringLiteral(" уже существует."));
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    // fail always throws, so no statement after a call to it runs; it removes the partial archive
    // first.
    const auto fail = [&](const QString& message) {
        QFile::remove(part);
        throw TarvenaError(message);
    };

    progress.setText(QStringLiteral("Архивирование в ") + native(target));
    progress.setPosition(0);
    progress.setBarVisible(true);
    int code = 0;
    // ZIP_TRUNCATE empties a ".part" left behind if the removal above did not succeed.
    zip_t* zip = zip_open(QFile::encodeName(part).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        fail(failedMessage() + u'\n' + zipText(code));
    for (const auto& [name, source] : std::as_const(added)) {
        // libzip reads the source file when zip_close writes the archive, not at this call.
        zip_source_t* src = zip_source_file(zip, QFile::encodeName(source).constData(), 0, 0);
        const zip_int64_t index = src ? zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // When zip_file_add fails, the source was not taken over, so it is freed here.
            if (src)
                zip_source_free(src);
            const QString why = zipText(zip_get_error(zip));
            // Discarding drops the half-built archive without writing it.
            zip_discard(zip);
            fail(failedMessage() + u'\n' + name + QStringLiteral(": ") + why);
        }
        // Deflate at level 1, the fastest compression level.
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    // Reports at each 1% step of the writing done inside zip_close.
    zip_register_progress_callback_with_state(zip, 0.01, reportProgress, nullptr, &progress);
    if (zip_close(zip) != 0) {
        const QString why = zipText(zip_get_error(zip));
        // A failed zip_close leaves the handle open, so it is discarded here.
        zip_discard(zip);
        fail(failedMessage() + u'\n' + why);
    }

    progress.setText(QStringLiteral("Проверка архива ") + native(target));
    // Every byte is compared before the archive takes its final name, so a bad medium never leaves
    // a file named like an archive.
    const QString mismatch = compareWithSources(part, added, progress);
    if (!mismatch.isEmpty())
        fail(testFailedMessage() + u'\n' + mismatch);
    QString why;
    if (!syncFile(part) || !replaceFile(part, target, &why))
        fail(failedMessage() + u'\n' + why);
    progress.setBarVisible(false);
    return written;
}

std::optional<Written> archive(DatabaseSession& session, const QString& medium, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Arhivirovanie"), medium);
    BackupCopy::requireFolder(session);
    if (LockRegistry::count(BackupCopy::folder(session)) > 0)
        throw Refusal(BackupCopy::copyInUseMessage());
    // The refresh is offered only when the database folder's lock count is below 2; otherwise the
    // existing copy is archived as it is.
    if (LockRegistry::count(session.folder()) < 2) {
        const QString question =
            QStringLiteral("Резервная копия базы и настройки программы будут заархивированы на внешний носитель в "
                           "папку Arhi, в файл с указанием времени создания. ")
            + u'\r' + QStringLiteral("Обновить резервную копию перед выполнением ее архивации? ") + u'\r'
            + QStringLiteral(" Внимание! Если Вы уверены, что база полностью исправна, нажмите \"да\", если Вы "
                             "пытаетесь восстановить неработоспособную базу, нажмите \"нет\".");
        const Prompter::Answer answer = prompter.ask(question, Prompter::Choices::YesNoCancel);
        if (answer == Prompter::Answer::Cancel)
            return std::nullopt;
        if (answer == Prompter::Answer::Yes) {
            try {
                // A failed refresh is reported, and archiving goes on with the copy as it was.
                BackupCopy::update(session, progress, prompter);
            } catch (const TarvenaError& e) {
                prompter.error(e.message());
            }
        }
    }
    // The copy may have been opened elsewhere while the question was shown.
    if (LockRegistry::count(BackupCopy::folder(session)) > 0)
        throw Refusal(BackupCopy::copyInUseMessage());

    // An explicit medium wins over the setting, and an empty result of both falls back to the
    // program folder.
    const QString chosen = medium.isEmpty()
                               ? SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::ArchiveFolder)
                               : medium;
    const QString base = chosen.isEmpty() ? session.programFolder() : chosen;
    const QString dir = folderOn(base);
    if (!QDir().mkpath(dir))
        throw Refusal(QStringLiteral("Невозможно создать директорию для архивирования на диске ") + native(base));
    const QString backupCopy = BackupCopy::folder(session) + DatabaseSession::fileName();
    // The verdict is taken before writing, and it does not stop archiving: a damaged copy is still
    // archived, and the warning is added to the message.
    const QString verdict = BackupCopy::fileVerdict(backupCopy);
    Written written = write(session.folder(), dir + fileName(session.clock().now()), progress);

    QString message = QStringLiteral("Операция архивирования закончена удачно.");
    if (!written.missing.isEmpty())
        message += QStringLiteral("\nНе найдены и не заархивированы: ") + written.missing.join(QStringLiteral(", "));
    if (!verdict.isEmpty())
        message += QStringLiteral("\nВнимание: ") + verdict;
    prompter.inform(message);
    Journal::write(session, QStringLiteral("Операция архивирования на внешний носитель закончена удачно."));
    // Technical journal row 3 records the archive path.
    Journal::writeTechnical(session, 3, native(written.path));
    return written;
}

QString test(const QString& archivePath, Progress& progress)
{
    OperationScope op(QStringLiteral("ArchiveTest"), archivePath);
    Reader reader(archivePath);
    if (!reader.get())
        return reader.failure();
    // Only our names are checked for links and folders, since only they are ever restored.
    QSet<QString> ours;
    for (const Entry& e : entries())
        ours.insert(e.name);
    QSet<QString> seen;
    const zip_int64_t count = zip_get_num_entries(reader.get(), 0);
    progress.setText(QStringLiteral("Проверка архива ") + native(archivePath));
    for (zip_int64_t i = 0; i < count; ++i) {
        progress.setPosition(int(100 * i / count));
        const QString name = QString::fromUtf8(zip_get_name(reader.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW));
        // A duplicate name is refused because restore finds entries by name and would see just one
        // of them.
        if (seen.contains(name))
            return QStringLiteral("файл ") + name + QStringLiteral(" записан в архив дважды");
        seen.insert(name);
        if (ours.contains(name)) {
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            // Only entries with Unix attributes are checked; the top 16 bits hold st_mode. For
            // example, 0xA1FF0000 gives kind 0xA000, S_IFLNK, and is refused. Kind 0, meaning no
            // type stored, and regular files pass.
            if (zip_file_get_external_attributes(reader.get(), zip_uint64_t(i), 0, &system, &attributes) == 0
                && system == ZIP_OPSYS_UNIX) {
                const zip_uint32_t kind = (attributes >> 16) & zip_uint32_t(S_IFMT);
                if (kind != 0 && kind != zip_uint32_t(S_IFREG))
                    return QStringLiteral("запись ") + name + QStringLiteral(" - не обычный файл (ссылка или папка)");
            }
        }
        // The sink accepts every piece, so reading through only checks the entry decompresses and
        // its checksum holds.
        const QString failure = reader.read(zip_uint64_t(i), [](const char*, qint64) { return true; });
        if (!failure.isEmpty())
            return name + QStringLiteral(": ") + failure;
    }
    return {};
}

Restored restore(const QString& databaseFolder, const QString& archivePath, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("RestoreArchive"), archivePath);
    // Restoring while the copy itself is open would replace the open database.
    if (DatabaseSession::isBackupFolder(databaseFolder))
        throw Refusal(QStringLiteral("Открыта сама резервная копия. Откройте рабочую базу и повторите восстановление."));
    const QString backupFolder = BackupCopy::folderOf(databaseFolder);
    if (!QDir().mkpath(backupFolder))
        throw Refusal(QStringLiteral("Не удалось создать папку ") + native(backupFolder) + u'.');
    if (LockRegistry::count(backupFolder) > 0)
        throw Refusal(BackupCopy::copyInUseMessage());
    progress.setBarVisible(true);
    const QString failure = test(archivePath, progress);
    progress.setBarVisible(false);
    if (!failure.isEmpty())
        throw Refusal(testFailedMessage() + u'\n' + failure);

    // test's own Reader is closed by now, so the archive is opened again for extraction.
    Reader reader(archivePath);
    if (!reader.get())
        throw Refusal(testFailedMessage() + u'\n' + reader.failure());
    Restored restored;
    const auto locate = [&](const QString& name) {
        // Returns -1 when the name is absent; names are matched as raw stored bytes.
        return zip_name_locate(reader.get(), name.toUtf8().constData(), ZIP_FL_ENC_RAW);
    };

    const zip_int64_t database = locate(DatabaseEntry);
    if (database < 0) {
        // A missing database entry is reported, and the other files are still offered.
        prompter.error(missingEntryMessage(archivePath, DatabaseEntry));
    } else {
        const Prompter::Answer answer = prompter.askWithDefault(
            QStringLiteral("Копируем файл базы данных VevoR.mdb в папку Rezerv? В этом случае Ваша резервная копия будет "
                           "заменена файлом из архива. Вы сможете восстановить базу из резервной копии (меню "
                           "\"Восстановление\"-\"Перейти на резервную копию\"."),
            Prompter::Choices::YesNoCancel, Prompter::Answer::No);
        if (answer == Prompter::Answer::Cancel)
            return restored;
        if (answer == Prompter::Answer::Yes) {
            // The lock is checked again because the copy may have been opened while the question
            // was shown.
            if (LockRegistry::count(backupFolder) > 0)
                throw Refusal(BackupCopy::copyInUseMessage());
            progress.setText(QStringLiteral("Восстановление резервной копии из ") + native(archivePath));
            const QString why =
                restoreDatabase(reader, zip_uint64_t(database), backupFolder, progress, &restored.imported);
            if (why.isEmpty())
                restored.written << DatabaseEntry;
            else
                prompter.error(QStringLiteral("Файл VevoR.mdb из архива ") + native(archivePath)
                               + QStringLiteral(" не восстановлен: ") + why + QStringLiteral(" Резервная копия не изменена."));
        }
    }

    QHash<QString, QString> questions;
    for (const Entry& e : entries())
        questions.insert(e.name, e.question);
    // Every file goes to databaseFolder plus a name from our own list, never to a path taken from
    // the archive.
    const auto put = [&](const QString& name, zip_int64_t index) {
        const QString why = extract(reader, zip_uint64_t(index), databaseFolder + name);
        if (why.isEmpty())
            restored.written << name;
        else
            prompter.error(QStringLiteral("Не удалось записать файл ") + native(databaseFolder + name)
                           + QStringLiteral(": ") + why);
    };
    for (const QString& name : askedOrder()) {
        const zip_int64_t index = locate(name);
        if (index < 0) {
            prompter.error(missingEntryMessage(archivePath, name));
            continue;
        }
        const Prompter::Answer answer = prompter.ask(questions.value(name), Prompter::Choices::YesNoCancel);
        // Cancelling returns with finished still false; files already written stay in place.
        if (answer == Prompter::Answer::Cancel)
            return restored;
        if (answer == Prompter::Answer::Yes)
            put(name, index);
    }
    for (const Entry& e : entries()) {
        if (e.restore != Entry::Restore::Unasked)
            continue;
        // Unasked entries are restored silently when present, and their absence is not reported.
        const zip_int64_t index = locate(e.name);
        if (index >= 0)
            put(e.name, index);
    }
    // Reached only when no question was cancelled.
    restored.finished = true;
    if (!restored.imported.isEmpty())
        prompter.inform(QStringLiteral("Файл VevoR.mdb из архива - база старого формата; она перенесена в новую базу:\n")
                        + restored.imported.join(u'\n'));
    prompter.inform(restoredMessage());
    return restored;
}

} // namespace BackupArchive
