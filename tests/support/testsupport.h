#pragma once

#include "common/clock.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class Database;
class DatabaseSession;

namespace TestSupport {
// A new database made by the real schema code, as VevoR.mdb in the folder.
std::unique_ptr<Database> createDatabase(const QString& folder);
// Path of a helper program given to the tests by the build (TARVENA_CLI, TARVENA_PEER).
QString program(const char* environmentVariable);
// Writes bytes to a file, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// VevoR.mdb in a folder named with or without its trailing "/".
QString databaseFile(const QString& folder);
// Opens the database of the folder as the copy of the program in programFolder does, its time
// given by the clock; a user given is logged in from the start.
std::unique_ptr<DatabaseSession> openSession(const QString& folder, const QString& programFolder,
                                             const Clock& clock = Clock::system(), const QString& user = {});

// A temporary office for one test: the program folder home/ and a new database in db/, both
// removed with the object.
class Workplace {
public:
    Workplace();
    Workplace(const Workplace&) = delete;
    Workplace& operator=(const Workplace&) = delete;

    QString path() const { return m_dir.path(); }
    const QString& home() const { return m_home; }     // with a trailing "/"
    const QString& folder() const { return m_folder; } // with a trailing "/"
    QString databasePath() const { return databaseFile(m_folder); }
    std::unique_ptr<DatabaseSession> open(const Clock& clock = Clock::system()) const;

private:
    QTemporaryDir m_dir;
    QString m_home;
    QString m_folder;
};

// The journal events (wint.sob), oldest first.
QStringList journalLines(Database& db);
// The rows the statements give, one after another, each as its values joined by "|".
QStringList tableRows(Database& db, const QStringList& statements);

struct CliRun {
    int code = -1;
    QString out;
    QString err;
};
// Runs tarvena-cli with input on its standard input; a run that never ends stops the test program.
CliRun runCli(const QStringList& args, const QByteArray& input = {},
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Converts a file with LibreOffice without windows (soffice --headless --convert-to), into
// outFolder, with a profile of its own so that tests may convert at the same time. `to` is
// what --convert-to takes: "csv:Text - txt - csv (StarCalc):59,34,76,1", "xlsx", "xls",
// "ods", "fods", "txt:Text", "pdf", "odt", "docx". Returns the converted file's path; fails
// the test when LibreOffice is missing or gives no file.
QString convertWithLibreOffice(const QString& input, const QString& to, const QString& outFolder);
// The rows of a CSV file (as LibreOffice writes it with the options above: ";" separated, '"'
// quoted, UTF-8), each a list of cell texts.
QList<QStringList> readCsv(const QString& path, QChar separator = u';');

// A second copy of the program (tarvena-testpeer hold): joins the lock file of the folder and
// stays connected until it is finished or killed; killed at the latest when the object goes.
class Peer {
public:
    explicit Peer(const QString& folder, const QString& program = QStringLiteral("tarvena"));
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The slot it took once it has joined, or -1 when it did not come up.
    int waitReady();
    // Ends it the normal way, by closing its standard input; true when it left cleanly.
    bool finish();
    // Ends it as a crash would, with no chance to leave the lock file; true when it died.
    bool kill();
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
} // namespace TestSupport
