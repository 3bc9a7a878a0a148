// Moving old years out: the copy holds exactly the period's rows, the working database every
// other row, balances stay, and no refusal or stopped run loses or doubles a row. The files are
// judged by the sqlite3 shell.
#include "accounting/balances.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/moveout.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

using namespace TestSupport;

namespace {

// Runs one statement in the sqlite3 shell; its output lines.
QStringList shell(const QString& path, const QString& sql)
{
    // Starts the sqlite3 shell with the file and one statement as arguments. Batch mode, no header
    // row and "|" between columns make each output line one row with its fields joined by "|",
    // which is what rowsOf and nets split on.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), QStringLiteral("-separator"),
                                        QStringLiteral("|"), path, sql});
    // Waits up to 120 s. A timeout or a nonzero exit only logs the shell's error text; the output
    // read so far is still returned, so a failed query shows up as a mismatch in the caller's
    // comparison rather than as a stop here.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qWarning("sqlite3 failed: %s", p.readAllStandardError().constData());
    // Dropping empty parts removes the empty piece after the final newline, so an empty result is
    // an empty list.
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Names one table the move splits: its name, the key column rowsOf files rows under, and the
// column that marks opening-balance rows.
struct TableKey {
    const char* table;
    const char* key;
    const char* purpose; // the text column the opening-balance rows carry, if any
};
// The six tables checked row by row. Only Oplata and Nach name a purpose column, and these two are
// the only tables the later opening-balance query looks at.
const TableKey PeriodTables[] = {{"Oplata", "cluch", "nazno"},   {"Nach", "kluch", "naznn"},  {"plateg", "kluch", nullptr},
                                 {"Otkluch", "kluch", nullptr}, {"rashod", "Kluchob", nullptr}, {"Zayvka", "KluchZ", nullptr}};

// Every row of a table as the shell prints it, by key; opening-balance rows (their purpose starts
// with "Сальдо за") left out when asked.
QMap<qint64, QString> rowsOf(const QString& path, const TableKey& t, bool withoutOpening = true)
{
    // The key is selected first and then every column again, so it appears twice. For example the
    // line "5|5|1|2023|…" is filed under 5 with the text "5|1|2023|…", which still carries the
    // key.
    QString sql = QStringLiteral("SELECT %1, * FROM %2").arg(QLatin1String(t.key), QLatin1String(t.table));
    // Snapshot passes false to keep every row. The default leaves out the rows a move adds, so
    // those rows cannot spoil comparisons of row sets.
    if (withoutOpening && t.purpose)
        sql += QStringLiteral(" WHERE %1 NOT LIKE 'Сальдо за%'").arg(QLatin1String(t.purpose));
    QMap<qint64, QString> rows;
    for (const QString& line : shell(path, sql))
        rows.insert(line.section(u'|', 0, 0).toLongLong(), line.section(u'|', 1));
    return rows;
}

// Each client's payments minus charges in kopecks, by the shell's own arithmetic.
QMap<qint64, qint64> nets(const QString& path)
{
    // Key is the client number from VevoR, and the value is payments minus charges in kopecks.
    // Number 99 has no VevoR row, so it never appears. NULL parts count as 0. Each sum is rounded
    // after multiplying by 100. For example client 3's 0.1 + 0.2 and 0.3 both become 30 per month,
    // so his net is exactly 0.
    QMap<qint64, qint64> r;
    for (const QString& line :
         shell(path, QStringLiteral("SELECT v.Numba, "
                                    "(SELECT CAST(round(coalesce(sum(coalesce(OsPl,0)+coalesce(DopPl,0)+coalesce(Ostatok,0)),0)*100) AS INTEGER) "
                                    "FROM Oplata WHERE Num = v.Numba) - "
                                    "(SELECT CAST(round(coalesce(sum(coalesce(Os,0)+coalesce(Dop,0)+coalesce(Peni,0)),0)*100) AS INTEGER) "
                                    "FROM Nach WHERE Numer = v.Numba) FROM VevoR v")))
        r.insert(line.section(u'|', 0, 0).toLongLong(), line.section(u'|', 1).toLongLong());
    // With the fixture's 18 months per client, client 1 nets 18 × 2550 = 45900. Client 2 nets 18 ×
    // (10000 − 31125) + 4000 (the 'декабрь' payment) = −376250.
    return r;
}

// The path at which the tests expect the copy of a period: the workplace folder, then the period's
// folder name, then VevoR.mdb.
QString copyOf(const Workplace& place, const QString& folderName)
{
    return place.folder() + folderName + QStringLiteral("/VevoR.mdb");
}

// A small office: three clients, payments and charges over 2022 … 2024, payment documents,
// disconnection periods (one still open), expense orders and repair requests (one not done, one
// done on 31.12 in the evening), and payments of a number that is no client. Each row is tagged
// with the periods that take it.
struct Fixture {
    // Filled by add. Each inserted row is filed under its last_insert_rowid, and the checks
    // compare these keys with the key column that rowsOf reads. A row with an empty list stays in
    // the working database in every span.
    QMap<QString, QMap<qint64, QStringList>> moves; // table -> key -> folders of the moves that take it

    // The rowid has to be read straight after the insert on the same connection, before any other
    // insert replaces it.
    void add(Database& db, const char* table, const QStringList& periods, const QString& sql, const QVariantList& binds)
    {
        db.exec(sql, binds);
        moves[QLatin1String(table)].insert(db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong(), periods);
    }

    void fill(Database& db)
    {
        // Index m names the month. A name not spelled exactly as in this list, like the lowercase
        // 'декабрь' below, counts for its year but for neither half.
        const QStringList months = {QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
                                    QStringLiteral("Апрель"), QStringLiteral("Май"),     QStringLiteral("Июнь"),
                                    QStringLiteral("Июль"),   QStringLiteral("Август"),  QStringLiteral("Сентябрь"),
                                    QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
        // The whole fixture goes in as one transaction, committed at the end.
        Transaction t(db, QStringLiteral("fixture"));
        db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata) VALUES (1, 300)"));
        for (const char* name : {"Первый", "Второй", "Третий"})
            db.exec(QStringLiteral("INSERT INTO VevoR (Familie, Varopl, Dolg) VALUES (?, 1, 0)"), {QString::fromUtf8(name)});
        // Step 1 in 2023 and step 5 in the other years, so 2022 and 2024 have months 0, 5 and 10
        // (Январь, Июнь, Ноябрь). That makes 3 + 12 + 3 = 18 months per client.
        for (int year = 2022; year <= 2024; ++year)
            for (int m = 0; m < 12; m += (year == 2023 ? 1 : 5)) {
                // Only 2023 rows carry periods. Months 0–5 (Январь…Июнь) belong to "1_2023" and
                // 6–11 to "2_2023". The other years' rows get an empty list and never move.
                QStringList periods;
                if (year == 2023)
                    periods << QStringLiteral("2023") << (m < 6 ? QStringLiteral("1_2023") : QStringLiteral("2_2023"));
                // Client 1 pays more than he is charged, client 2 less, client 3 exactly that.
                add(db, "Nach", periods, QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, ?, ?, 300, 0, 0)"),
                    {year, months[m]});
                // The date is built with the month zero-padded to two digits. For example 2023 and
                // m = 2 give "2023-03-10".
                add(db, "Oplata", periods,
                    QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok) VALUES (1, ?, ?, ?, 300, 25.5, 0)"),
                    {year, months[m], QStringLiteral("%1-%2-10").arg(year).arg(m + 1, 2, 10, QLatin1Char('0'))});
                // Per month client 2 is charged 311.25 and pays 100, with DopPl NULL. This gives
                // him the debt that becomes an opening charge row.
                add(db, "Nach", periods, QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (2, ?, ?, 300, 10, 1.25)"),
                    {year, months[m]});
                add(db, "Oplata", periods,
                    QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok) VALUES (2, ?, ?, NULL, 100, NULL, 0)"),
                    {year, months[m]});
                // Client 3's charge and payment differ only by floating-point noise. After
                // rounding to kopecks his net is zero, so no opening row may appear for him.
                add(db, "Nach", periods, QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (3, ?, ?, 0.1, 0.2, 0)"),
                    {year, months[m]});
                add(db, "Oplata", periods,
                    QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (3, ?, ?, 0.3, 0, 0)"),
                    {year, months[m]});
                // Payment documents for client 2. They move with their year and month just like
                // Oplata rows.
                add(db, "plateg", periods,
                    QStringLiteral("INSERT INTO plateg (Numpp, nomerpp, godpp, mespp, ospp, dopp, penipp) VALUES (2, 7, ?, ?, 300, 10, 0)"),
                    {year, months[m]});
            }
        // A number that names no client: its rows move, but make no opening balance.
        add(db, "Oplata", {QStringLiteral("2023"), QStringLiteral("2_2023")},
            QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (99, 2023, 'Декабрь', 500)"), {});
        // A month name outside the list: its year's row, but no half year's.
        add(db, "Oplata", {QStringLiteral("2023")},
            QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (2, 2023, 'декабрь', 40)"), {});
        // Rows filed by date rather than by year and month. The tags say which end date puts a row
        // in a period. Disconnections ending inside 2023 move, even one that began in 2022. Open
        // ones, ones ending in 9999 and ones ending in 2024 stay. A request done at 23:59:59.999
        // on 30.06 belongs to the first half, but one done at 00:00 on 01.01.2024 does not.
        const struct {
            const char* table;
            QStringList periods;
            const char* sql;
        } dated[] = {
            {"Otkluch", {QStringLiteral("2023"), QStringLiteral("1_2023")},
             "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (1, '2022-11-01', '2023-01-01')"},
            {"Otkluch", {QStringLiteral("2023"), QStringLiteral("1_2023")},
             "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (2, '2023-06-01', '2023-06-30')"},
            {"Otkluch", {QStringLiteral("2023"), QStringLiteral("2_2023")},
             "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (2, '2023-07-01', '2023-12-31')"},
            {"Otkluch", {}, "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (3, '2023-03-01', '9999-12-31')"},
            {"Otkluch", {}, "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (3, '2023-12-20', NULL)"},
            {"Otkluch", {}, "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (1, '2023-12-20', '2024-01-01')"},
            {"rashod", {QStringLiteral("2023"), QStringLiteral("1_2023")},
             "INSERT INTO rashod (Numbaras, summa, datrAS) VALUES (1, 1000, '2023-06-30')"},
            {"rashod", {QStringLiteral("2023"), QStringLiteral("2_2023")},
             "INSERT INTO rashod (Numbaras, summa, datrAS) VALUES (2, 250.75, '2023-12-31')"},
            {"rashod", {}, "INSERT INTO rashod (Numbaras, summa, datrAS) VALUES (3, 80, '2024-03-15')"},
            {"rashod", {}, "INSERT INTO rashod (Numbaras, summa, datrAS) VALUES (4, 80, '2022-12-31')"},
            {"Zayvka", {QStringLiteral("2023"), QStringLiteral("2_2023")},
             "INSERT INTO Zayvka (NumbaZ, DatZ, DatVZ, ZA) VALUES (1, '2023-12-30 09:00:00.000', '2023-12-31 18:00:00.000', 'вечер')"},
            {"Zayvka", {QStringLiteral("2023"), QStringLiteral("1_2023")},
             "INSERT INTO Zayvka (NumbaZ, DatZ, DatVZ, ZA) VALUES (2, '2023-06-29 09:00:00.000', '2023-06-30 23:59:59.999', 'июнь')"},
            {"Zayvka", {}, "INSERT INTO Zayvka (NumbaZ, DatZ, DatVZ, ZA) VALUES (2, '2023-05-01 09:00:00.000', NULL, 'открыта')"},
            {"Zayvka", {}, "INSERT INTO Zayvka (NumbaZ, DatZ, DatVZ, ZA) VALUES (3, '2023-12-31 10:00:00.000', '2024-01-01 00:00:00.000', 'январь')"},
        };
        // Each dated row is inserted through add, so its key is recorded like the others.
        for (const auto& d : dated)
            add(db, d.table, d.periods, QString::fromUtf8(d.sql), {});
        // Nothing is visible to the tests until this commit.
        t.commit();
    }
};

// Everything a move must keep or account for: every row of the six tables, opening-balance rows
// included, each client's net from the rows, and the stored Dolg column per client.
struct Snapshot {
    QMap<QString, QMap<qint64, QString>> tables;
    QMap<qint64, qint64> nets;
    QStringList dolg;

    // Reads the file only through the shell, independent of the program's own database layer.
    static Snapshot of(const QString& path)
    {
        Snapshot s;
        for (const TableKey& t : PeriodTables)
            s.tables.insert(QLatin1String(t.table), rowsOf(path, t, false));
        s.nets = ::nets(path);
        s.dolg = shell(path, QStringLiteral("SELECT Numba, Dolg FROM VevoR ORDER BY Numba"));
        return s;
    }
};

} // namespace

// Each slot builds its own Workplace and fixture, so no slot depends on another's files.
class TestMoveOut : public QObject {
    Q_OBJECT
private slots:
    void movesThePeriodAndKeepsBalances_data();
    void movesThePeriodAndKeepsBalances();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void secondRunIsRefusedAndStoppedRunGoesOn();
    void commandLine();
    void killedRunLeavesEachFileWhole();
};

// One row per span. Folder is the copy's folder name, and month is the last month of the period,
// which the opening-balance rows carry.
void TestMoveOut::movesThePeriodAndKeepsBalances_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("month"); // of the opening-balance rows
    QTest::newRow("year 2023") << int(MoveOut::Span::Year) << "2023" << "Декабрь";
    QTest::newRow("first half of 2023") << int(MoveOut::Span::FirstHalf) << "1_2023" << "Июнь";
    QTest::newRow("second half of 2023") << int(MoveOut::Span::SecondHalf) << "2_2023" << "Декабрь";
}

void TestMoveOut::movesThePeriodAndKeepsBalances()
{
    QFETCH(int, span);
    QFETCH(QString, folder);
    QFETCH(QString, month);
    // The session lives only inside the braces, so it has ended before the shell reads the file.
    // Balances::all stores each client's balance in Dolg first, so comparing Dolg afterwards means
    // something.
    Workplace place;
    Fixture fixture;
    {
        auto session = place.open();
        fixture.fill(session->db());
        Balances::all(*session, Balances::Variant::True, Progress::none());
    }
    const Snapshot before = Snapshot::of(place.databasePath());

    // The year is given directly, so the only question is the confirmation, and the prompter
    // answers it Yes.
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    MoveOut::Report report;
    {
        auto session = place.open();
        report = MoveOut::run(*session, MoveOut::Span(span), QStringLiteral("2023"), prompter, Progress::none());
    }
    const QString copy = copyOf(place, folder);
    QVERIFY(report.moved);
    QCOMPARE(report.copyPath, copy);
    // Exactly one information message, the success text, and exactly one question, which starts
    // with the notice about the target folder.
    QCOMPARE(prompter.informed, QStringList{MoveOut::successMessage()});
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked.first().startsWith(MoveOut::folderNotice(MoveOut::Scope{2023, MoveOut::Span(span)})));
    // The copy must be a sound database under its final name, with no ".part" file left beside it.
    QCOMPARE(shell(copy, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    QVERIFY(!QFileInfo::exists(copy + QStringLiteral(".part")));

    // The copy holds exactly the period's rows, the working database every other row; together
    // they hold each row once, as it was.
    for (const TableKey& t : PeriodTables) {
        const QString table = QLatin1String(t.table);
        const QMap<qint64, QString> inCopy = rowsOf(copy, t);
        const QMap<qint64, QString> inWorking = rowsOf(place.databasePath(), t);
        // Keys whose fixture tags include this folder. For example, for "1_2023" the Oplata set
        // holds 6 months × 3 clients = 18 keys.
        QSet<qint64> expected;
        for (auto it = fixture.moves[table].cbegin(); it != fixture.moves[table].cend(); ++it)
            if (it.value().contains(folder))
                expected.insert(it.key());
        QCOMPARE(QSet<qint64>(inCopy.keyBegin(), inCopy.keyEnd()), expected);
        for (auto it = before.tables[table].cbegin(); it != before.tables[table].cend(); ++it) {
            // Each original row is in exactly one of the two files. Being in both or in neither
            // fails, and the failure prints the table and the row text.
            QVERIFY2(inCopy.contains(it.key()) != inWorking.contains(it.key()), qPrintable(table + u' ' + it.value()));
            // The row's text, key included, is the same as before the move wherever it ended up.
            QCOMPARE(inCopy.contains(it.key()) ? inCopy[it.key()] : inWorking[it.key()], it.value());
        }
        // Together the two files hold no extra rows beyond the originals. Opening rows are left
        // out on both sides by rowsOf's default.
        QCOMPARE(inCopy.size() + inWorking.size(), before.tables[table].size());
        // The report must list this table, and its count must equal the expected keys. The
        // question shown before the move must announce the same count as "(table): n".
        const auto counted = std::find_if(report.tables.cbegin(), report.tables.cend(),
                                          [&](const MoveOut::TableRows& r) { return r.table == table; });
        QVERIFY(counted != report.tables.cend());
        QCOMPARE(counted->rows, qint64(expected.size()));
        QVERIFY(prompter.asked.first().contains(QStringLiteral("(%1): %2").arg(table).arg(expected.size())));
    }
    // The copy keeps the register whole (as the move found it: its opening brought the connected
    // flags up to date).
    QCOMPARE(shell(copy, QStringLiteral("SELECT * FROM VevoR ORDER BY Numba")),
             shell(place.databasePath(), QStringLiteral("SELECT * FROM VevoR ORDER BY Numba")));
    QCOMPARE(shell(copy, QStringLiteral("SELECT count(*) FROM VevoR")), QStringList{QStringLiteral("3")});
    QCOMPARE(shell(copy, QStringLiteral("SELECT count(*) FROM tarif")), QStringList{QStringLiteral("1")});

    // No balance changes, neither the stored one nor the one the rows give; the net of each
    // client's moved rows stays as one row naming the period.
    QCOMPARE(shell(place.databasePath(), QStringLiteral("SELECT Numba, Dolg FROM VevoR ORDER BY Numba")), before.dolg);
    QCOMPARE(nets(place.databasePath()), before.nets);
    {
        auto session = place.open();
        for (auto it = before.nets.cbegin(); it != before.nets.cend(); ++it)
            QCOMPARE(Balances::client(*session, int(it.key())).units(), it.value() * 100);
    }
    // The text that marks this period's opening rows, in both naznn and nazno.
    const QString purpose = MoveOut::Scope{2023, MoveOut::Span(span)}.purpose();
    // Both tables are searched in one query and sorted by client number. This fixes the order of
    // the expected list.
    const QStringList opening =
        shell(place.databasePath(), QStringLiteral("SELECT 'charge', Numer, god, mes FROM Nach WHERE naznn = '%1' UNION ALL "
                                                   "SELECT 'payment', Num, God, Mes FROM Oplata WHERE nazno = '%1' ORDER BY 2")
                                        .arg(purpose));
    // Client 1 paid more than he was charged, client 2 less, client 3 as much (no row).
    QCOMPARE(opening, (QStringList{QStringLiteral("payment|1|2023|") + month, QStringLiteral("charge|2|2023|") + month}));
    // Client 1's surplus becomes a payment, client 2's debt a charge, and client 3 and number 99
    // get none, so there are two rows. The journal must hold exactly one line for this move.
    QCOMPARE(report.openingRows, 2);
    QCOMPARE(shell(place.databasePath(), QStringLiteral("SELECT count(*) FROM wint WHERE sob = '%1'")
                                             .arg(MoveOut::journalText(MoveOut::Scope{2023, MoveOut::Span(span)}, copy))),
             QStringList{QStringLiteral("1")});
}

// Each row sets up one reason to stop. An empty message means the run returns without moving and
// without a Refusal, as when the year is left empty or the question is answered No.
void TestMoveOut::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("login");   // empty: the administrator
    QTest::addColumn<bool>("paymentRight");
    QTest::addColumn<bool>("peer");       // another copy connected
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("message"); // empty: no refusal, nothing moved
    QTest::addColumn<QString>("journal"); // a line the refusal writes

    // The message shown to a user who is not the administrator. That case also expects a journal
    // line recording the attempt.
    const QString critical = Rights::criticalMessage();
    QTest::newRow("not the administrator") << "Кассир" << true << false << "2023" << true << critical
                                           << "Попытка выполнить вывод устаревших данных в другую базу без полномочий";
    QTest::newRow("no payment right") << "" << false << false << "2023" << true
                                      << "Вы не имеете полномочий на ввод оплаты, обратитесь к администратору программы." << "";
    QTest::newRow("another copy connected") << "" << true << true << "2023" << true << "К базе присоединены другие пользователи:"
                                            << "";
    QTest::newRow("year with a letter") << "" << true << false << "20O5" << true << MoveOut::badYearMessage() << "";
    QTest::newRow("year in words") << "" << true << false << "две тысячи" << true << MoveOut::badYearMessage() << "";
    QTest::newRow("empty year") << "" << true << false << "" << true << "" << "";
    QTest::newRow("answered No") << "" << true << false << "2023" << false << "" << "";
}

void TestMoveOut::refusalsChangeNothing()
{
    QFETCH(QString, login);
    QFETCH(bool, paymentRight);
    QFETCH(bool, peer);
    QFETCH(QString, year);
    QFETCH(bool, answerYes);
    QFETCH(QString, message);
    QFETCH(QString, journal);
    Workplace place;
    {
        auto session = place.open();
        Fixture().fill(session->db());
    }
    const Snapshot before = Snapshot::of(place.databasePath());
    // A second copy of the program connected to the same folder. waitReady must report success
    // before the run starts, or the refusal would not be tested.
    std::unique_ptr<Peer> other;
    if (peer) {
        other = std::make_unique<Peer>(place.folder());
        QVERIFY(other->waitReady() >= 0);
    }
    auto session = place.open();
    // Every right is granted, then payment entry is set per row. An empty login stands for the
    // administrator.
    UserRights rights = UserRights::all();
    rights.set(Right::EnterPayments, paymentRight);
    session->setLogin(login.isEmpty() ? QStringLiteral("Администратор") : login, rights);
    ScriptedPrompter prompter(answerYes ? Prompter::Answer::Yes : Prompter::Answer::No);
    // The run gets no year, so the year comes from this text answer.
    prompter.textAnswers << year;
    QString refusal;
    // A run either returns without moving or throws a Refusal. Both outcomes are accepted here,
    // and the message decides which one was expected.
    try {
        const MoveOut::Report report = MoveOut::run(*session, MoveOut::Span::Year, std::nullopt, prompter, Progress::none());
        QVERIFY(!report.moved);
    } catch (const Refusal& r) {
        refusal = r.message();
    }
    // A prefix match, because the peer refusal goes on to list the connected users.
    QVERIFY2(message.isEmpty() ? refusal.isEmpty() : refusal.startsWith(message), qPrintable(refusal));
    // The year is asked only once every check has passed.
    QCOMPARE(prompter.textPrompts.size(), message.isEmpty() || message == MoveOut::badYearMessage() ? 1 : 0);
    // The session is closed before the shell reads the file.
    session.reset();
    const Snapshot after = Snapshot::of(place.databasePath());
    QCOMPARE(after.tables, before.tables);
    QCOMPARE(after.dolg, before.dolg);
    // No refusal may leave even an empty folder for the period.
    QVERIFY(!QFileInfo::exists(place.folder() + QStringLiteral("2023")));
    if (!journal.isEmpty())
        QVERIFY(journalLines(*Database::open(place.databasePath())).contains(journal));
}

// A second run finds the copy and leaves both files alone; a run stopped after the copy took its
// name and before the working rows went is finished by the next one.
void TestMoveOut::secondRunIsRefusedAndStoppedRunGoesOn()
{
    Workplace place;
    {
        auto session = place.open();
        Fixture().fill(session->db());
    }
    // A copy of the working database before any move. It is put back later, so the finished copy
    // sits beside unmoved rows, as when a run stopped after the copy got its name.
    const QString saved = place.path() + QStringLiteral("/saved.mdb");
    QVERIFY(QFile::copy(place.databasePath(), saved));
    const QString copy = copyOf(place, QStringLiteral("2_2023"));
    ScriptedPrompter yes(Prompter::Answer::Yes);
    {
        auto session = place.open();
        QVERIFY(MoveOut::run(*session, MoveOut::Span::SecondHalf, QStringLiteral("2023"), yes, Progress::none()).moved);
    }
    // The copy's bytes. Neither the refused run nor the resumed one may change them.
    const QByteArray copyBytes = readFile(copy);
    const Snapshot moved = Snapshot::of(place.databasePath());
    {
        auto session = place.open();
        try {
            MoveOut::run(*session, MoveOut::Span::SecondHalf, QStringLiteral("2023"), yes, Progress::none());
            QFAIL("a second run went through");
        } catch (const Refusal& r) {
            // The refusal names the existing copy's path exactly.
            QCOMPARE(r.message(), MoveOut::copyExistsMessage(copy));
        }
    }
    QCOMPARE(readFile(copy), copyBytes);
    QCOMPARE(Snapshot::of(place.databasePath()).tables, moved.tables);

    // The working database as it was before the move, beside the finished copy.
    QVERIFY(QFile::remove(place.databasePath()));
    QVERIFY(QFile::copy(saved, place.databasePath()));
    {
        auto session = place.open();
        const MoveOut::Report report = MoveOut::run(*session, MoveOut::Span::SecondHalf, QStringLiteral("2023"), yes, Progress::none());
        QVERIFY(report.moved);
        // The run must see the existing copy as its own unfinished move and complete it, rather
        // than refuse.
        QVERIFY(report.resumed);
    }
    QCOMPARE(readFile(copy), copyBytes);
    const Snapshot resumed = Snapshot::of(place.databasePath());
    // Nets match the uninterrupted run, so the opening rows written on resume balance the same.
    QCOMPARE(resumed.nets, moved.nets);
    // The same rows as after the uninterrupted run, opening-balance rows apart (new keys).
    for (const TableKey& t : PeriodTables) {
        // What should remain is the saved rows minus every key in the copy. Opening rows get new
        // keys, so rowsOf's default leaves them out on both sides.
        QMap<qint64, QString> left = rowsOf(saved, t);
        for (const qint64 key : rowsOf(copy, t).keys())
            left.remove(key);
        QCOMPARE(rowsOf(place.databasePath(), t), left);
    }
}

// The same move driven through the command-line program, checked by exit code, stderr and stdout.
void TestMoveOut::commandLine()
{
    Workplace place;
    {
        auto session = place.open();
        Fixture().fill(session->db());
    }
    const QStringList base = {QStringLiteral("--home"), place.home(), QStringLiteral("move-out"), QStringLiteral("--db"),
                              place.folder()};
    const QStringList before = shell(place.databasePath(), QStringLiteral("SELECT count(*) FROM Oplata"));

    // A year that is not a number ends with code 1 and the bad-year text.
    CliRun r = runCli(base + QStringList{QStringLiteral("--year"), QStringLiteral("20O5")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(MoveOut::badYearMessage()), qPrintable(r.err));
    // A half other than 1 or 2 ends with code 2, before any database work.
    r = runCli(base + QStringList{QStringLiteral("--year"), QStringLiteral("2023"), QStringLiteral("--half"), QStringLiteral("3")});
    QCOMPARE(r.code, 2);
    // A question nobody answered stops the run with its text.
    r = runCli(base + QStringList{QStringLiteral("--year"), QStringLiteral("2023")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(MoveOut::folderNotice(MoveOut::Scope{2023, MoveOut::Span::Year})), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("--yes")), qPrintable(r.err));
    // An answer of No also gives code 1, and the Oplata count and the missing copy show nothing
    // happened.
    r = runCli(QStringList{QStringLiteral("--no")} + base + QStringList{QStringLiteral("--year"), QStringLiteral("2023")});
    QCOMPARE(r.code, 1);
    QCOMPARE(shell(place.databasePath(), QStringLiteral("SELECT count(*) FROM Oplata")), before);
    QVERIFY(!QFileInfo::exists(copyOf(place, QStringLiteral("1_2023"))));

    // A real move of the first half. stdout lists per-table counts separated by a tab: 6 months ×
    // 3 clients = 18 Oplata rows, matching the copy.
    r = runCli(QStringList{QStringLiteral("--yes")} + base
               + QStringList{QStringLiteral("--year"), QStringLiteral("2023"), QStringLiteral("--half"), QStringLiteral("1")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(MoveOut::successMessage()), qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("Oplata\t18")), qPrintable(r.out));
    QCOMPARE(shell(copyOf(place, QStringLiteral("1_2023")), QStringLiteral("SELECT count(*) FROM Oplata")),
             QStringList{QStringLiteral("18")});
    // Repeating the same move is refused with code 1 because the copy exists.
    r = runCli(QStringList{QStringLiteral("--yes")} + base
               + QStringList{QStringLiteral("--year"), QStringLiteral("2023"), QStringLiteral("--half"), QStringLiteral("1")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(MoveOut::copyExistsMessage(copyOf(place, QStringLiteral("1_2023")))), qPrintable(r.err));
}

// Killed at several moments (while the copy is written, while it is trimmed, while the working
// rows go, at random), each file is as it was or complete, and a new run brings the move to its
// end with every row in one place and every balance as it was.
void TestMoveOut::killedRunLeavesEachFileWhole()
{
    Workplace place;
    // Thousands of clients give each stage of the move enough rows to last long enough for the
    // file watch below to catch it.
    const int clients = 4000;
    {
        auto session = place.open();
        Database& db = session->db();
        Transaction t(db, QStringLiteral("fill"));
        // The recursive CTE counts 1 … clients and inserts one client per number.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO VevoR (Familie, Varopl, Dolg) SELECT 'Клиент' || i, 1, 0 FROM n"),
                {clients});
        // Each client × 3 years × 4 months gives 48000 rows per table, 16000 of them in 2022.
        // Payments are 290 + number % 20. For example client 7 pays 297 against a 300 charge, so
        // most clients end a year in debt.
        for (const char* table : {"Nach (Numer, god, mes, Os, Dop, Peni) SELECT v.Numba, y.y, m.m, 300, 0, 0",
                                  "Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) SELECT v.Numba, y.y, m.m, 290 + v.Numba % 20, 0, 0"})
            db.exec(QStringLiteral("INSERT INTO %1 FROM VevoR v, (SELECT 2021 AS y UNION ALL SELECT 2022 UNION ALL SELECT 2023) y, "
                                   "(SELECT 'Январь' AS m UNION ALL SELECT 'Май' UNION ALL SELECT 'Август' UNION ALL "
                                   "SELECT 'Декабрь') m")
                        .arg(QLatin1String(table)));
        t.commit();
    }
    const QString db = place.databasePath();
    const QString copy = copyOf(place, QStringLiteral("2022"));
    // The period's rows (opening-balance rows aside), counted and summed.
    const QString sums = QStringLiteral("SELECT (SELECT count(*) || '/' || total(OsPl) FROM Oplata WHERE God = 2022 "
                                        "AND nazno NOT LIKE 'Сальдо за%'), (SELECT count(*) || '/' || total(Os) FROM Nach "
                                        "WHERE god = 2022 AND naznn NOT LIKE 'Сальдо за%')");
    const QStringList beforePeriod = shell(db, sums);
    const QStringList nothing = {QStringLiteral("0/0.0|0/0.0")};
    const QMap<qint64, qint64> beforeNets = nets(db);
    // --yes comes before the subcommand, as in commandLine, so the confirmation is answered.
    const QStringList moveArgs = {QStringLiteral("--home"), place.home(), QStringLiteral("--yes"), QStringLiteral("move-out"),
                                  QStringLiteral("--year"), QStringLiteral("2022"), QStringLiteral("--db"), place.folder()};

    // The moments, each told by a file that exists only then; an empty one: after a pause.
    const QStringList moments = {copy + QStringLiteral(".part"), copy + QStringLiteral(".part-journal"),
                                 db + QStringLiteral("-journal"), QString(), QString(), QString()};
    int killed = 0;
    for (int i = 0; i < moments.size(); ++i) {
        QProcess cli;
        cli.start(program("TARVENA_CLI"), moveArgs);
        QVERIFY(cli.waitForStarted());
        if (moments[i].isEmpty())
            QThread::msleep(40 * i);
        else
            while (cli.state() == QProcess::Running && !QFileInfo::exists(moments[i]))
                QThread::usleep(100);
        // SIGKILL leaves no chance for cleanup. A run that already finished is not counted.
        if (cli.state() == QProcess::Running) {
            ::kill(pid_t(cli.processId()), SIGKILL);
            ++killed;
        }
        cli.waitForFinished();
        // Opening the working database rolls back what a killed run left half-done.
        { auto session = place.open(); }
        const QStringList period = shell(db, sums);
        // The working period is either untouched or fully gone, never partly moved.
        const bool done = period == nothing;
        QVERIFY2(done || period == beforePeriod, qPrintable(period.join(u',')));
        // Whenever a copy exists under its final name, it holds the whole period. A half-made copy
        // may only exist as ".part".
        if (done || QFileInfo::exists(copy))
            QCOMPARE(shell(copy, sums), beforePeriod);
        QCOMPARE(nets(db), beforeNets);

        // A new run ends what the killed one began, or finds the move done.
        const CliRun again = runCli(moveArgs);
        // A move already finished makes the new run refuse with code 1. Otherwise the new run must
        // complete with 0, and either way the end state is the same.
        QCOMPARE(again.code, done ? 1 : 0);
        QCOMPARE(shell(copy, sums), beforePeriod);
        QCOMPARE(shell(db, sums), nothing);
        QCOMPARE(nets(db), beforeNets);
        QVERIFY(!QFileInfo::exists(copy + QStringLiteral(".part")));

        // Back to the state before the move for the next moment: the period's rows return from
        // the copy, the opening-balance rows go.
        {
            auto session = place.open();
            Database& d = session->db();
            // SQLite refuses to attach or detach a database inside a transaction, so ATTACH comes
            // before the transaction and DETACH after the commit.
            d.exec(QStringLiteral("ATTACH DATABASE ? AS c"), {copy});
            Transaction t(d, QStringLiteral("restore"));
            d.exec(QStringLiteral("DELETE FROM main.Oplata WHERE nazno LIKE 'Сальдо за%'"));
            d.exec(QStringLiteral("DELETE FROM main.Nach WHERE naznn LIKE 'Сальдо за%'"));
            d.exec(QStringLiteral("INSERT INTO main.Oplata SELECT * FROM c.Oplata"));
            d.exec(QStringLiteral("INSERT INTO main.Nach SELECT * FROM c.Nach"));
            t.commit();
            d.exec(QStringLiteral("DETACH DATABASE c"));
        }
        // Removing the period's folder lets the next moment start with no copy.
        QVERIFY(QDir(place.folder() + QStringLiteral("2022")).removeRecursively());
        QCOMPARE(shell(db, sums), beforePeriod);
    }
    // At least three of the six attempts must really have been killed mid-run. Otherwise the test
    // proved little about stopped runs.
    QVERIFY2(killed >= 3, qPrintable(QString::number(killed)));
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestMoveOut)
#include "tst_moveout.moc"
