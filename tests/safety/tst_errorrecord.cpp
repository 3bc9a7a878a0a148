// The record of an unexpected error in error1.txt: its lines, the size limit of the file, damaged
// files, and the record a crashing program still leaves.
#include "common/errors.h"
#include "common/operationscope.h"
#include "safety/errorrecord.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>

using namespace TestSupport;

namespace {

// Tests the record that is appended to the error file when an error is caught or a fatal signal
// arrives. ErrorRecord::format turns a Context into lines, with an optional block of facts read
// from the database. ErrorRecord::write first cuts the old file by whole lines to FileLimit and
// then appends the record. The crash tests start this same executable again with TARVENA_CRASH
// set: main() then runs crashChild, which installs the fatal handler and crashes, and the parent
// reads the file the child left. cutByLines is the model that the kept part of the file is
// compared against.
const QString Xs = QString(83, u'x');
const QString Pluses = QString(83, u'+');
const QString Blanks = QString(83, u' ');

// Joins with '\n' and ends with one more '\n', matching a record whose every line ends in a line
// break.
QString lines(const QStringList& l) {
    return l.join(u'\n') + u'\n';
}

// Every field is fixed, so format() gives a known text. currency and backupCopyTime are the fields
// the "gaps" row clears.
ErrorRecord::Context pinnedContext() {
    ErrorRecord::Context c;
    c.computerName = QStringLiteral("office-1");
    c.osUser = QStringLiteral("olga");
    c.programUser = QStringLiteral("Кассир");
    c.when = QDateTime(QDate(2026, 5, 15), QTime(10, 30, 5));
    c.currentOperation = QStringLiteral("NACHIS Май 2026");
    c.previousOperation = QStringLiteral("tarif 5 2026 1");
    c.message = QStringLiteral("Нет такого\nтарифа");
    c.className = QStringLiteral("DbError");
    c.address = 0xDEADBEEF;
    c.activeForm = QStringLiteral("mainWindow");
    c.programPath = QStringLiteral("/opt/tarvena/tarvena");
    c.databaseFolder = QStringLiteral("/srv/base/");
    c.version = 3320;
    c.networkTest = true;
    c.processorCount = 4;
    c.processorName = QStringLiteral("Intel(R) Core(TM) i5");
    c.systemFolder = QStringLiteral("/usr/lib");
    c.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm), linux 6.1.0");
    c.localeName = QStringLiteral("ru_RU");
    c.currency = QStringLiteral("₽");
    c.shortDate = QStringLiteral("dd.MM.yyyy");
    c.backupCopyTime = QDateTime(QDate(2026, 5, 14), QTime(18, 0));
    return c;
}

// The lines every record starts with, for pinnedContext(). The message's line break becomes a
// space. The address is printed as 16 upper-case hex digits with leading zeros. networkTest true
// prints "good".
const QStringList HeadLines{
    Xs,
    QStringLiteral("Comp name= office-1, OS user name= olga, Prog user name= Кассир"),
    QStringLiteral("15.05.2026 10:30:05  NACHIS Май 2026, предыдущее - tarif 5 2026 1"),
    QStringLiteral("ExeModule= /opt/tarvena/tarvena"),
    QStringLiteral("BaseModule= /srv/base/"),
    QStringLiteral("Нет такого тарифа"),
    QStringLiteral("DbError  v3320"),
    QStringLiteral("test lan = good"),
    QStringLiteral("Activ form= mainWindow"),
    QStringLiteral("ExceptAddr= 00000000DEADBEEF"),
    QStringLiteral("Count Processors= 4, Name Processor= Intel(R) Core(TM) i5"),
    QStringLiteral("System folder= /usr/lib"),
    QStringLiteral("Версия ОС=Debian GNU/Linux 12 (bookworm), linux 6.1.0"),
    QStringLiteral("LocaleName= ru_RU")};

// What removing lines one at a time from the beginning leaves of a file, as the record describes
// it.
QByteArray cutByLines(QByteArray bytes, qint64 limit) {
    // Removes from the front one line at a time, including its '\n', until the size is at or below
    // the limit. 120 lines of 100 bytes (12000) with a 5000-byte limit lose 70 lines and keep 50,
    // exactly 5000 bytes. A tail with no '\n' is dropped whole, so data without line breaks ends
    // up empty.
    while (bytes.size() > limit) {
        const qsizetype end = bytes.indexOf('\n');
        bytes = end < 0 ? QByteArray() : bytes.mid(end + 1);
    }
    return bytes;
}

// ---- the crashing child ------------------------------------------------------------------------

int crashChild(int argc, char** argv) {
    // Runs in the child process only; main() sends control here when TARVENA_CRASH is set.
    QCoreApplication app(argc, argv);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore); // the crash is expected; leave no core file behind
    const QString home = qEnvironmentVariable("TARVENA_CRASH_HOME");
    // The context is gathered from the running system, as in the program, and only the program
    // user is fixed so the parent can check it.
    ErrorRecord::Context fixed = ErrorRecord::gather();
    fixed.programUser = QStringLiteral("Кассир");
    // The handler is installed before the folder and trail are noted; the later calls only add to
    // what the handler will write.
    ErrorRecord::installFatalHandler(home, fixed);
    ErrorRecord::noteDatabaseFolder(qEnvironmentVariable("TARVENA_CRASH_BASE"));
    OperationScope outer(QStringLiteral("NACHIS"), QStringLiteral("Май 2026"));
    { OperationScope inner(QStringLiteral("tarif"), QStringLiteral("5 2026 1")); }
    ErrorRecord::noteTrail(OperationScope::current(), OperationScope::previous());
    const QByteArray kind = qgetenv("TARVENA_CRASH");
    if (kind == "segv") {
        // volatile on both the pointer and what it points to keeps the store to null from being
        // removed or moved.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "fpe") {
        // Both operands unknown to the compiler, which would otherwise rewrite 1 / x without a
        // division.
        volatile int one = 1;
        volatile int zero = 0;
        volatile int quotient = one / zero;
        Q_UNUSED(quotient);
    } else if (kind == "ill") {
        // The parent expects SIGILL for this row.
        __builtin_trap();
    }
    // An unknown kind does not crash; the parent would then see a normal exit and fail its
    // CrashExit check.
    return 0;
}

} // namespace

class TestErrorRecord : public QObject {
    Q_OBJECT
private slots:
    void recordLines_data();
    void recordLines();
    void databaseBlockFromARealDatabase();
    void networkProbeAndBackupCopy();
    void trailOfAnException();
    void fileIsCutByWholeLines_data();
    void fileIsCutByWholeLines();
    void damagedFileDoesNotStopTheProgram();
    void fatalSignalLeavesARecord_data();
    void fatalSignalLeavesARecord();
    void fatalSignalCutsTheFileFirst_data();
    void fatalSignalCutsTheFileFirst();

private:
    QTemporaryDir m_dir;
};

void TestErrorRecord::recordLines_data() {
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<bool>("withLocaleGaps");
    QTest::addColumn<QString>("expected");

    // Without a database the record ends with currency, short date format and backup copy time.
    QStringList closed = HeadLines;
    closed << QStringLiteral("sCurrency= ₽") << QStringLiteral("sShortDate= dd.MM.yyyy")
           << QStringLiteral("Reserv_copy=14.05.2026 18:00:00");
    QTest::newRow("no database open: ends with the regional settings and the backup copy")
        << false << false << lines(closed);

    QStringList gaps = HeadLines;
    // An empty currency and a missing backup time each drop their whole line; the short date line
    // stays.
    gaps << QStringLiteral("sShortDate= dd.MM.yyyy");
    QTest::newRow("no currency, no backup copy") << false << true << lines(gaps);

    QStringList open = closed;
    // Each statement shows only its first line, so text after a line break (LF or CRLF) is lost.
    // The payments statement is never set and prints an empty value.
    open << QStringLiteral("Запрос к таблице клиентов: SELECT Numba, Familie FROM VevoR")
         << QStringLiteral("Запрос к таблице оплат: ")
         << QStringLiteral("Запрос к таблице начислений: SELECT kluch FROM Nach WHERE Numer = 2")
         << QStringLiteral("Запрос к таблице заявок: SELECT * FROM Zayvka")
         << QStringLiteral("Query6.sql: UPDATE VevoR SET Dolg = 0")
         << QStringLiteral("Запрос к таблице temp3: SELECT * FROM temp3")
         << QStringLiteral("Запрос к таблице wint: SELECT * FROM wint ORDER BY dat")
         << QStringLiteral("Версия базы= 3320")
         << QStringLiteral("Борисова Анна Петровна 002 -50,50 1 05.03.2020")
         << QStringLiteral("номер тарифа 1, аб.плата150,00 р., название Базовый, мес 5, год 2026, "
                           "раз.после 0,00")
         << QStringLiteral("vevor.count= 3") << QStringLiteral("oplata.count= 2")
         << QStringLiteral("nach.count= 0") << QStringLiteral("conn.count= office-1,office-2,")
         << Pluses << Blanks;
    QTest::newRow("database open: the block of the database follows")
        << true << false << lines(open);
}

// Each row builds the context, formats it, and compares line by line, so a mismatch names the line
// that differs.
void TestErrorRecord::recordLines() {
    QFETCH(bool, withDatabase);
    QFETCH(bool, withLocaleGaps);
    QFETCH(QString, expected);
    ErrorRecord::Context c = pinnedContext();
    if (withLocaleGaps) {
        c.currency.clear();
        c.backupCopyTime.reset();
    }
    if (withDatabase) {
        ErrorRecord::DatabaseBlock b;
        b.statements.clients =
            QStringLiteral("SELECT Numba, Familie FROM VevoR\nWHERE Familie LIKE ?");
        b.statements.charges = QStringLiteral("SELECT kluch FROM Nach WHERE Numer = 2");
        b.statements.requests = QStringLiteral("SELECT * FROM Zayvka");
        b.statements.query6 = QStringLiteral("UPDATE VevoR SET Dolg = 0\r\nWHERE Numba = 1");
        b.statements.loginTable = QStringLiteral("SELECT * FROM temp3");
        b.statements.journal = QStringLiteral("SELECT * FROM wint ORDER BY dat");
        b.loginNumber = 3;
        b.version = QStringLiteral("3320");
        b.clientLine = QStringLiteral("Борисова Анна Петровна 002 -50,50 1 05.03.2020");
        b.tariffLine = QStringLiteral(
            "номер тарифа 1, аб.плата150,00 р., название Базовый, мес 5, год 2026, раз.после 0,00");
        b.clients = 3;
        b.payments = 2;
        b.charges = 0;
        b.connected = QStringLiteral("office-1,office-2,");
        c.database = b;
    }
    const QString record = ErrorRecord::format(c);
    // Splitting both sides on '\n' gives a QCOMPARE failure at the first line that differs.
    QCOMPARE(record.split(u'\n'), expected.split(u'\n'));
}

void TestErrorRecord::databaseBlockFromARealDatabase() {
    const QString folder = m_dir.path() + QStringLiteral("/block");
    {
        auto db = createDatabase(folder);
        db->exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi, mes, god, plaa) VALUES (1, "
                                "150, 'Базовый', '5', 2026, 0)"));
        db->exec(
            QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Numdog, Dolg, "
                           "Varopl, DatPod) VALUES "
                           "(1, 'Абрамов', 'Олег', 'Ильич', '001', 0, 7, NULL),"
                           "(2, 'Борисова', 'Анна', 'Петровна', '002', -50.5, 1, '2020-03-05')"));
        db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (2, 2026, 'Май', "
                                "150), (2, 2026, 'Апрель', 150)"));
    }
    auto session = openSession(folder, m_dir.path() + u'/');
    // The third argument picks the client by number (2 here), and the last is the currency text
    // put after sums.
    const ErrorRecord::DatabaseBlock b =
        ErrorRecord::readDatabase(*session, {}, 2, QStringLiteral("р."));
    QCOMPARE(b.version, QStringLiteral("3320"));
    // The debt -50.5 is printed as "-50,50", with a comma and two decimals, and the stored date in
    // year-month-day form comes out as day.month.year.
    QCOMPARE(b.clientLine.value_or(QString()),
             QStringLiteral("Борисова Анна Петровна 002 -50,50 1 05.03.2020"));
    QCOMPARE(b.tariffLine.value_or(QString()),
             QStringLiteral("номер тарифа 1, аб.плата150,00 р., название Базовый, мес 5, год 2026, "
                            "раз.после 0,00"));
    QCOMPARE(b.clients, std::optional<qint64>(2));
    QCOMPARE(b.payments, std::optional<qint64>(2));
    QCOMPARE(b.charges, std::optional<qint64>(0));
    QCOMPARE(b.bankRows, std::optional<qint64>(0));
    // The only connected computer is this one, taken from the lock the session holds, followed by
    // a comma.
    QCOMPARE(b.connected, LockRegistry::computerName() + u',');
    QCOMPARE(b.loginNumber, session->loginNumber());

    // A client whose tariff does not exist has no tariff line; a missing table loses only its
    // count.
    session->db().exec(QStringLiteral("DROP TABLE plateg"));
    const ErrorRecord::DatabaseBlock other =
        ErrorRecord::readDatabase(*session, {}, 1, QStringLiteral("р."));
    // The zero debt prints as "0,00". The NULL date leaves the line ending in a space, and tariff
    // 7 does not exist, so there is no tariff line.
    QCOMPARE(other.clientLine.value_or(QString()),
             QStringLiteral("Абрамов Олег Ильич 001 0,00 7 "));
    QVERIFY(!other.tariffLine);
    QVERIFY(!other.bankRows);
    QCOMPARE(other.clients, std::optional<qint64>(2));
}

void TestErrorRecord::networkProbeAndBackupCopy() {
    const QString folder = m_dir.path() + QStringLiteral("/probe/");
    QDir().mkpath(folder);
    // The probe writes a test.txt in the folder and removes it again. A folder that is missing and
    // an empty path both fail.
    QVERIFY(ErrorRecord::probeFolder(folder));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("test.txt")));
    QVERIFY(!ErrorRecord::probeFolder(m_dir.path() + QStringLiteral("/missing/")));
    QVERIFY(!ErrorRecord::probeFolder(QString()));

    ErrorRecord::Context c = pinnedContext();
    // Cleared so that setDatabaseFolder fills it from the probe of the new folder.
    c.networkTest.reset();
    ErrorRecord::setDatabaseFolder(c, m_dir.path() + QStringLiteral("/missing/"));
    // With no Rezerv/VevoR.mdb in the folder there is no backup time and no Reserv_copy line.
    QVERIFY(!c.backupCopyTime);
    QVERIFY(ErrorRecord::format(c).contains(QStringLiteral("\ntest lan = failure\n")));
    QVERIFY(!ErrorRecord::format(c).contains(QStringLiteral("Reserv_copy")));

    writeFile(folder + QStringLiteral("Rezerv/VevoR.mdb"), "copy");
    QFile copy(folder + QStringLiteral("Rezerv/VevoR.mdb"));
    QVERIFY(copy.open(QIODevice::ReadWrite));
    // The backup time is the copy's modification time, so the record shows the seconds set here.
    QVERIFY(copy.setFileTime(QDateTime(QDate(2026, 5, 14), QTime(18, 0, 7)),
                             QFileDevice::FileModificationTime));
    copy.close();
    ErrorRecord::setDatabaseFolder(c, folder);
    const QString record = ErrorRecord::format(c);
    QVERIFY(record.contains(QStringLiteral("\ntest lan = good\n")));
    QVERIFY(record.contains(QStringLiteral("\nBaseModule= ") + folder + u'\n'));
    // The Reserv_copy line is the last line of a record without a database block.
    QVERIFY(record.endsWith(QStringLiteral("\nReserv_copy=14.05.2026 18:00:07\n")));
}

void TestErrorRecord::trailOfAnException() {
    // mark() names the handler that is running; it is what the trail falls back to when there is
    // only one scope.
    OperationScope::mark(QStringLiteral("TForm1.SpeedButton28Click"));
    // Raised two routines deep: the routine it was raised in and the one that called it.
    try {
        OperationScope outer(QStringLiteral("NACHIS"), QStringLiteral("Май 2026"));
        OperationScope inner(QStringLiteral("tarif"), QStringLiteral("5 2026 1"));
        // The trail is the innermost scope first, then its caller.
        throw DbError(QStringLiteral("no such column"), QStringLiteral("SELECT x"));
    } catch (const std::exception& e) {
        QCOMPARE(ErrorRecord::trailOf(e), std::make_pair(QStringLiteral("tarif 5 2026 1"),
                                                         QStringLiteral("NACHIS Май 2026")));
        QCOMPARE(ErrorRecord::className(e), QStringLiteral("DbError"));
    }
    // Raised in the first routine of a handler: the handler is what ran before.
    OperationScope::mark(QStringLiteral("TForm1.SpeedButton28Click"));
    try {
        OperationScope only(QStringLiteral("Otkl"), QStringLiteral("12"));
        // With a single scope, the scope is current and the marked handler is previous.
        throw Refusal(QStringLiteral("refused"));
    } catch (const std::exception& e) {
        QCOMPARE(
            ErrorRecord::trailOf(e),
            std::make_pair(QStringLiteral("Otkl 12"), QStringLiteral("TForm1.SpeedButton28Click")));
        QCOMPARE(ErrorRecord::className(e), QStringLiteral("Refusal"));
    }
    // The scopes from the try above have closed by now. The expected pair is the handler as
    // current and the just-closed GetPlata as previous: the scopes as they stand in the catch
    // block.
    try {
        OperationScope only(QStringLiteral("GetPlata"));
        throw std::out_of_range("index");
    } catch (const std::exception& e) {
        QCOMPARE(ErrorRecord::trailOf(e),
                 std::make_pair(QStringLiteral("TForm1.SpeedButton28Click"),
                                QStringLiteral("GetPlata")));
        // className gives the full C++ name for a standard exception and the bare class name for
        // the program's own error types.
        QCOMPARE(ErrorRecord::className(e), QStringLiteral("std::out_of_range"));
    }
}

void TestErrorRecord::fileIsCutByWholeLines_data() {
    QTest::addColumn<QByteArray>("before");
    QByteArray even;
    // Each line is 99 bytes plus '\n', so the 120 lines make exactly 12000 bytes.
    for (int i = 0; i < 120; ++i)
        even += QByteArray::number(i).rightJustified(99, '.') + '\n'; // 12000 bytes
    QTest::newRow("12000 bytes of 100-byte lines") << even;
    QByteArray uneven;
    for (int i = 0; uneven.size() < 12000; ++i)
        uneven += QByteArray(1 + (i * 37) % 300, char('a' + i % 26)) + "\r\n";
    QTest::newRow("lines of many lengths, CRLF") << uneven;
    QByteArray cyrillic;
    // Cyrillic in UTF-8 takes two bytes a letter. Cutting at '\n' never splits a character.
    while (cyrillic.size() < 9000)
        cyrillic += QStringLiteral("Перехвачена ошибка, строка отчёта\n").toUtf8();
    QTest::newRow("UTF-8 text") << cyrillic;
    // 4999 + 1 = 5000 bytes, not over the limit, so nothing is cut.
    QTest::newRow("exactly 5000 bytes stays") << QByteArray(4999, 'a') + '\n';
    // 2 + 4998 + 1 = 5001 bytes; dropping "a\n" leaves 4999.
    QTest::newRow("5001 bytes lose their first line")
        << QByteArray("a\n") + QByteArray(4998, 'b') + '\n';
    QByteArray garbage(12000, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        // The values run from 1 to 251, so there are no zero bytes. Any that come out as '\n' are
        // replaced, so the whole buffer is one unbroken line and is dropped.
        garbage[i] = char((i * 7919) % 251 + 1);
        if (garbage[i] == '\n')
            garbage[i] = 'z';
    }
    QTest::newRow("binary garbage without line breaks") << garbage;
    // The only '\n' is at the very end, so the whole 20001 bytes go.
    QTest::newRow("one huge line ending at the end") << QByteArray(20000, 'q') + '\n';
    QTest::newRow("no file yet") << QByteArray();
}

void TestErrorRecord::fileIsCutByWholeLines() {
    QFETCH(QByteArray, before);
    // A folder per data row, named from a hash of the row tag, so the rows never share a file.
    const QString folder = m_dir.path() + QStringLiteral("/cut_") +
                           QString::number(qHash(QByteArray(QTest::currentDataTag()))) + u'/';
    QDir().mkpath(folder);
    const QString path = folder + ErrorRecord::fileName();
    // The "no file yet" row writes nothing, so write() must create the file.
    if (!before.isEmpty())
        writeFile(path, before);
    ErrorRecord::Context c = pinnedContext();
    QVERIFY(ErrorRecord::write(folder, c));
    const QByteArray record = ErrorRecord::format(c).toUtf8();
    const QByteArray kept = cutByLines(before, ErrorRecord::FileLimit);
    // The file must be the model's kept part followed by the new record, byte for byte.
    QCOMPARE(readFile(path), kept + record);
    QVERIFY(kept.size() <= 5000);
}

void TestErrorRecord::damagedFileDoesNotStopTheProgram() {
    // A folder in place of the file: nothing can be written, and nothing is thrown.
    const QString folder = m_dir.path() + QStringLiteral("/damaged/");
    // A directory with the record's file name makes every attempt to open the file fail.
    QDir().mkpath(folder + ErrorRecord::fileName());
    QVERIFY(!ErrorRecord::write(folder, pinnedContext()));
    // A failed write leaves the directory in place.
    QVERIFY(QFileInfo(folder + ErrorRecord::fileName()).isDir());
    // A program folder that does not exist.
    QVERIFY(!ErrorRecord::write(m_dir.path() + QStringLiteral("/nowhere/"), pinnedContext()));
}

void TestErrorRecord::fatalSignalLeavesARecord_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("signal");
    QTest::newRow("null pointer") << QStringLiteral("segv") << QStringLiteral("SIGSEGV");
    QTest::newRow("abort") << QStringLiteral("abort") << QStringLiteral("SIGABRT");
    QTest::newRow("division by zero") << QStringLiteral("fpe") << QStringLiteral("SIGFPE");
    QTest::newRow("illegal instruction") << QStringLiteral("ill") << QStringLiteral("SIGILL");
}

void TestErrorRecord::fatalSignalLeavesARecord() {
    QFETCH(QString, kind);
    QFETCH(QString, signal);
    const QString home = m_dir.path() + QStringLiteral("/crash_") + kind + u'/';
    const QString base = m_dir.path() + QStringLiteral("/crashbase_") + kind + u'/';
    QDir().mkpath(base);
    // Far under the limit, so it must survive the crash unchanged at the start of the file.
    const QByteArray earlier = "an earlier record\n";
    writeFile(home + ErrorRecord::fileName(), earlier);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVENA_CRASH"), kind);
    env.insert(QStringLiteral("TARVENA_CRASH_HOME"), home);
    env.insert(QStringLiteral("TARVENA_CRASH_BASE"), base);
    child.setProcessEnvironment(env);
    // A second of slack on each side, because the record's time has whole seconds and the child
    // runs between these two readings.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    // The same executable is started again; the environment makes main() run crashChild instead of
    // the tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QDateTime ended = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QByteArray bytes = readFile(home + ErrorRecord::fileName());
    QVERIFY(bytes.startsWith(earlier));
    // Only what follows the earlier record is parsed, split into lines from the Xs line on.
    const QStringList l = QString::fromUtf8(bytes.mid(earlier.size())).split(u'\n');
    QVERIFY2(l.size() >= 12, qPrintable(l.join(u'\n')));
    QCOMPARE(l.at(0), Xs);
    QCOMPARE(l.at(1), QStringLiteral("Comp name= ") + LockRegistry::computerName() +
                          QStringLiteral(", OS user name= ") + ErrorRecord::gather().osUser +
                          QStringLiteral(", Prog user name= Кассир"));
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d)  (.*)$"))
            .match(l.at(2));
    QVERIFY2(m.hasMatch(), qPrintable(l.at(2)));
    const QDateTime when =
        QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // The lower bound drops its milliseconds to match the whole-second time in the record.
    QVERIFY2(when >= started.addMSecs(-started.time().msec()) && when <= ended,
             qPrintable(m.captured(1)));
    QCOMPARE(m.captured(2), QStringLiteral("NACHIS Май 2026, предыдущее - tarif 5 2026 1"));
    QCOMPARE(l.at(3), QStringLiteral("ExeModule= ") + QCoreApplication::applicationFilePath());
    QCOMPARE(l.at(4), QStringLiteral("BaseModule= ") + base);
    // The message line begins with the signal's name, and the class name line uses the same name,
    // followed by the version.
    QVERIFY2(l.at(5).startsWith(QStringLiteral("Сигнал ") + signal), qPrintable(l.at(5)));
    QCOMPARE(l.at(6), signal + QStringLiteral("  v3320"));
    QCOMPARE(l.at(7), QStringLiteral("test lan = good"));
    // The network probe ran in the base folder during the crash and removed its test file.
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("test.txt")));
    // A console child has no active form, so the line is empty after the label.
    QCOMPARE(l.at(8), QStringLiteral("Activ form= "));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^ExceptAddr= [0-9A-F]{16}$")).match(l.at(9)).hasMatch(),
        qPrintable(l.at(9)));
    QVERIFY(l.at(10).startsWith(QStringLiteral("Count Processors= ")));
    QCOMPARE(l.at(11), QStringLiteral("System folder= /usr/lib"));
}

void TestErrorRecord::fatalSignalCutsTheFileFirst_data() {
    QTest::addColumn<QByteArray>("before");
    QByteArray lines;
    for (int i = 0; i < 120; ++i)
        lines += QByteArray::number(i).rightJustified(99, '.') + '\n'; // 12000 bytes
    QTest::newRow("12000 bytes of lines") << lines;
    QTest::newRow("one huge line") << QByteArray(20000, 'q') + '\n';
    QTest::newRow("5001 bytes lose their first line")
        << QByteArray("a\n") + QByteArray(4998, 'b') + '\n';
    QTest::newRow("exactly 5000 bytes stay") << QByteArray(4999, 'a') + '\n';
}

void TestErrorRecord::fatalSignalCutsTheFileFirst() {
    // The record of a crash obeys the same limit as every other record: the file is cut by
    // whole lines to at most 5000 bytes, then the record is appended.
    QFETCH(QByteArray, before);
    // A folder per row from the hash of its tag, and the same folder serves as the base, so the
    // probe's folder exists.
    const QString home = m_dir.path() + QStringLiteral("/crashcut_") +
                         QString::number(qHash(QByteArray(QTest::currentDataTag()))) + u'/';
    QDir().mkpath(home);
    writeFile(home + ErrorRecord::fileName(), before);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // abort is used for every row; only the size and shape of the old file change.
    env.insert(QStringLiteral("TARVENA_CRASH"), QStringLiteral("abort"));
    env.insert(QStringLiteral("TARVENA_CRASH_HOME"), home);
    env.insert(QStringLiteral("TARVENA_CRASH_BASE"), home);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QByteArray bytes = readFile(home + ErrorRecord::fileName());
    const QByteArray kept = cutByLines(before, ErrorRecord::FileLimit);
    QVERIFY(kept.size() <= 5000);
    QCOMPARE(bytes.left(kept.size()), kept);
    // The record starts right where the kept part ends, with the Xs line, so nothing lies between
    // the cut file and the record.
    QVERIFY2(bytes.mid(kept.size()).startsWith(QByteArray(Xs.toUtf8() + '\n')), bytes.mid(kept.size(), 100).constData());
    QVERIFY(bytes.contains("SIGABRT  v3320\n"));
}

int main(int argc, char** argv) {
    // A child started by the crash tests never reaches the test runner.
    if (qEnvironmentVariableIsSet("TARVENA_CRASH"))
        return crashChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestErrorRecord test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorrecord.moc"
