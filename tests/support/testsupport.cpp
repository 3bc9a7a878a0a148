/*
 * Helpers shared by the test programs. They create a database with the full schema in a folder,
 * locate helper programs through environment variables, and read and write files. They also open
 * DatabaseSession objects, turn query results into text, and drive child processes. Peer wraps a
 * TARVENA_PEER process in hold mode: construct it, call waitReady to get the slot it prints, then
 * either finish, which closes its input, or kill. Its destructor kills one still running. runCli
 * and convertWithLibreOffice run external programs with time limits, and readCsv parses CSV text
 * into rows.
 */
#include "support/testsupport.h"

#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace TestSupport {

std::unique_ptr<Database> createDatabase(const QString& folder)
{
    // mkpath also creates missing parent folders. The database file is VevoR.mdb inside the
    // folder, opened with create set, and Schema::create fills it before the connection is handed
    // to the caller.
    QDir().mkpath(folder);
    Database::Options options;
    options.create = true;
    auto db = Database::open(folder + QStringLiteral("/VevoR.mdb"), options);
    Schema::create(*db);
    return db;
}

QString program(const char* environmentVariable)
{
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty() || !QFileInfo::exists(path))
        qFatal("%s is not set to an existing program; run the tests through ctest", environmentVariable);
    return path;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write is fatal just like a failed open. Truncate drops any older content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, indistinguishable from an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString databaseFile(const QString& folder)
{
    // A slash is added only when missing, so "/t/db" and "/t/db/" give the same path.
    return folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + DatabaseSession::fileName();
}

std::unique_ptr<DatabaseSession> openSession(const QString& folder, const QString& programFolder, const Clock& clock,
                                             const QString& user)
{
    SessionOptions o;
    o.programFolder = programFolder;
    o.user = user;
    // Stores the address of the caller's clock, not a copy.
    o.clock = &clock;
    return DatabaseSession::open(databaseFile(folder), o);
}

Workplace::Workplace()
{
    if (!m_dir.isValid())
        qFatal("cannot make a temporary folder");
    m_home = m_dir.path() + QStringLiteral("/home/");
    m_folder = m_dir.path() + QStringLiteral("/db/");
    QDir().mkpath(m_home);
    // The returned connection is dropped at once, leaving only the database file for later
    // sessions to open.
    createDatabase(m_folder);
}

std::unique_ptr<DatabaseSession> Workplace::open(const Clock& clock) const
{
    return openSession(m_folder, m_home, clock);
}

QStringList journalLines(Database& db)
{
    QStringList lines;
    // Journal texts come back in order of their dat column.
    QSqlQuery q = db.query(QStringLiteral("SELECT sob FROM wint ORDER BY dat"));
    while (q.next())
        lines << q.value(0).toString();
    return lines;
}

QStringList tableRows(Database& db, const QStringList& statements)
{
    QStringList rows;
    for (const QString& sql : statements) {
        QSqlQuery q = db.query(sql);
        while (q.next()) {
            QStringList values;
            // Reads columns until the index passes the last one, then joins them with '|'. A row
            // (7, 'Май') becomes "7|Май".
            for (int i = 0; q.value(i).isValid(); ++i)
                values << q.value(i).toString();
            rows << values.join(u'|');
        }
    }
    return rows;
}

CliRun runCli(const QStringList& args, const QByteArray& input, const QProcessEnvironment& environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program("TARVENA_CLI"), args);
    p.write(input);
    // Closing the write channel gives the CLI end of input after the bytes written. A run longer
    // than two minutes is fatal.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        qFatal("tarvena-cli did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Peer::Peer(const QString& folder, const QString& program)
{
    m_process.start(TestSupport::program("TARVENA_PEER"), {QStringLiteral("hold"), folder, program});
}

Peer::~Peer()
{
    // A peer still running is killed and awaited, so no child outlives its test.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

int Peer::waitReady()
{
    if (!m_process.waitForStarted())
        return -1;
    // Waits for a whole line, up to a minute per chunk of output. "ready 3" gives 3, and any
    // failure or other text gives -1.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000))
            return -1;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("ready "))
        return -1;
    return line.mid(6).toInt();
}

bool Peer::finish()
{
    // Closing standard input ends the peer's read loop, so it should exit normally with code 0.
    m_process.closeWriteChannel();
    return m_process.waitForFinished() && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool Peer::kill()
{
    m_process.kill();
    // A killed process is expected to report CrashExit.
    return m_process.waitForFinished() && m_process.exitStatus() == QProcess::CrashExit;
}

} // namespace TestSupport

QString TestSupport::convertWithLibreOffice(const QString& input, const QString& to, const QString& outFolder)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        // qFail records the failure and returns, so callers must check for the empty result.
        QTest::qFail("LibreOffice (soffice) is not installed; scripts/setup installs it", __FILE__, __LINE__);
        return {};
    }
    QTemporaryDir profile;
    QDir().mkpath(outFolder);
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    // A throwaway user profile from the temporary folder keeps the conversion apart from any other
    // LibreOffice profile.
    office.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("--convert-to"), to, QStringLiteral("--outdir"), outFolder, input});
    // After three minutes the process is killed. The missing output file then reports the failure.
    if (!office.waitForFinished(180000)) {
        office.kill();
        office.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(office.readAll());
    // Only the part before a colon is the file suffix: "pdf:writer_pdf_Export" gives "pdf", so
    // "/in/report.odt" yields "report.pdf" in outFolder.
    const QString suffix = to.section(u':', 0, 0);
    const QString result = QDir(outFolder).filePath(QFileInfo(input).completeBaseName() + u'.' + suffix);
    if (!QFileInfo::exists(result)) {
        QTest::qFail(qPrintable(QStringLiteral("LibreOffice gave no %1 for %2: %3").arg(suffix, input, output)),
                     __FILE__, __LINE__);
        return {};
    }
    return result;
}

QList<QStringList> TestSupport::readCsv(const QString& path, QChar separator)
{
    QString text = QString::fromUtf8(readFile(path));
    // A leading byte order mark is dropped so that it does not end up in the first cell.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, and a single quote closes
            // quoting. Separators, line breaks and carriage returns inside quotes stay part of the
            // cell.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            // A quote opens quoting even in the middle of a cell.
            quoted = true;
        } else if (c == separator) {
            row << cell;
            cell.clear();
        } else if (c == u'\n') {
            row << cell;
            cell.clear();
            rows << row;
            row.clear();
        } else if (c != u'\r') {
            cell += c;
        }
    }
    // A last line without a newline is still added. A file ending in a newline adds no empty row.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row << cell;
        rows << row;
    }
    return rows;
}
