// Reorganizing a database: every row keeps its key, the deleted clients' payments and charges,
// the channels, the expense orders and a custom column included; a cancel changes nothing.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/reorganize.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "sqliteshell.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

namespace {
// Three clients, the second one deleted with his payments and charges left behind, a fourth one
// deleted so that the key counter is ahead of the rows, channels renamed, an expense order, a
// registered custom column and one nobody registered, and a table of the office's own.
void fill(const QString& path)
{
    const QString sql = QStringLiteral(
        "INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150.25, 'Базовый');"
        "INSERT INTO VevoR (Numba, Familie, Varopl, Dolg) VALUES (1, 'Иванов', 1, 10.5), (2, 'Петров', 1, 0), (3, 'Сидоров', 1, -3);"
        "INSERT INTO VevoR (Numba, Familie) VALUES (4, 'Временный'); DELETE FROM VevoR WHERE Numba IN (2, 4);"
        "INSERT INTO Oplata (cluch, Num, God, Mes, OsPl) VALUES (11, 1, 2025, 'Май', 150.25), (12, 2, 2025, 'Май', 99.99), (17, 3, 2025, 'Июнь', 0.01);"
        "INSERT INTO Nach (kluch, Numer, god, mes, Os) VALUES (21, 2, 2025, 'Май', 150.25), (25, 3, 2025, 'Май', 150.25);"
        "UPDATE chenal SET namee = 'Первый' || Num, chast = Num * 8.5;"
        "DELETE FROM chenal WHERE Num = 50;"
        "INSERT INTO rashod (Kluchob, Numbaras, statiy, summa, komu) VALUES (40, 3, 'Зарплата', 1234.56, 'Мастер');"
        "ALTER TABLE VevoR ADD COLUMN podezd TEXT(255);"
        "INSERT INTO Pola (tabl, name, tip) VALUES ('VevoR', 'podezd', 'string');"
        "UPDATE VevoR SET podezd = 'под. ' || Numba;"
        "ALTER TABLE Oplata ADD COLUMN chernovik TEXT;"
        "UPDATE Oplata SET chernovik = 'x' || cluch;"
        "CREATE TABLE nashe (k INTEGER PRIMARY KEY, t TEXT); INSERT INTO nashe VALUES (5, 'своё');"
        "INSERT INTO wint (dat, user, comp, sob) VALUES ('2025-01-01 10:00:00.000', 'Администратор', 'comp', 'Старая строка');");
    QCOMPARE(SqliteShell::run(path, sql), QString());
}

// The tables whose rows a reorganization must keep exactly (the journals get new lines).
const QStringList KeptTables{QStringLiteral("VevoR"), QStringLiteral("Oplata"), QStringLiteral("Nach"),
                             QStringLiteral("chenal"), QStringLiteral("rashod"), QStringLiteral("tarif"),
                             QStringLiteral("Polnom"), QStringLiteral("Pola"), QStringLiteral("Otkluch")};

QMap<QString, QString> snapshot(const QString& path, const QStringList& tables)
{
    QMap<QString, QString> rows;
    for (const QString& t : tables) {
        // The payments carry a column nobody registered, which only the own layout keeps.
        rows.insert(t, t == QLatin1String("Oplata")
                           ? SqliteShell::run(path, QStringLiteral("SELECT cluch, Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, "
                                                                   "PorPl, VTPL, Polpl, nazno FROM Oplata ORDER BY cluch"))
                           : SqliteShell::rows(path, t));
    }
    return rows;
}

// Presses "Отменить" when the moving has begun.
class CancellingProgress : public Progress {
public:
    void setText(const QString& text) override { texts << text; }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool visible) override { cancelShown = cancelShown || visible; }
    bool cancelRequested() const override { return cancelShown; }
    QStringList texts;
    bool cancelShown = false;
};
} // namespace

class TestReorganize : public QObject {
    Q_OBJECT
private slots:
    void keepsEveryRowWithItsKey_data();
    void keepsEveryRowWithItsKey();
    void cancelAndQuestionsChangeNothing_data();
    void cancelAndQuestionsChangeNothing();
};

// Each row pairs a layout (true for the standard one) with the answer to the replace question, so
// all four combinations run.
void TestReorganize::keepsEveryRowWithItsKey_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<bool>("replace"); // false: saved elsewhere
    QTest::newRow("own layout, replaced") << false << true;
    QTest::newRow("own layout, saved elsewhere") << false << false;
    QTest::newRow("standard layout, replaced") << true << true;
    QTest::newRow("standard layout, saved elsewhere") << true << false;
}

void TestReorganize::keepsEveryRowWithItsKey()
{
    QFETCH(bool, standard);
    QFETCH(bool, replace);

    // Workplace supplies the database path and folder; the database must be filled and
    // photographed before the run so that every check below compares against the state the
    // reorganization started from.
    Workplace place;
    fill(place.databasePath());
    const QStringList tables = KeptTables;
    const QMap<QString, QString> before = snapshot(place.databasePath(), tables);
    // The raw bytes are kept only to prove that, when replaced, the database file really was
    // rewritten.
    const QByteArray original = readFile(place.databasePath());
    // The chooser only returns a path, so its folder is created here; otherwise the
    // saved-elsewhere case would have nowhere to write.
    const QString savedTo = place.path() + QStringLiteral("/elsewhere/Vevor.mdb");
    QVERIFY(QDir().mkpath(QFileInfo(savedTo).absolutePath()));

    Reorganize::Options options;
    options.layout = standard ? Reorganize::Layout::Standard : Reorganize::Layout::Own;
    QString askedFilter;
    // The filter and the proposed name are joined by a space, so the check on askedFilter reads as
    // filter "Vevor.mdb|Vevor.mdb" followed by proposed name "Vevor.mdb".
    options.chooseTarget = [&](const QString& filter, const QString& proposed) {
        askedFilter = filter + u' ' + proposed;
        return savedTo;
    };
    // The scripted answer is given to every question: Yes replaces the database, No makes the run
    // ask chooseTarget for another file.
    ScriptedPrompter prompter(replace ? Prompter::Answer::Yes : Prompter::Answer::No);
    auto session = place.open();
    // The session is released right after the run so that the shell reads the files with no
    // connection of the program still holding them.
    const Reorganize::Report r = Reorganize::run(*session, place.databasePath(), options, prompter, Progress::none());
    session.reset();

    QVERIFY(!r.cancelled);
    // The layout is set in the options, so the replace question is the only one the run may ask.
    QCOMPARE(prompter.asked, QStringList{Reorganize::replaceQuestion()});
    QCOMPARE(r.replaced, replace);
    const QString result = replace ? place.databasePath() : savedTo;
    if (!replace) {
        QCOMPARE(r.savedTo, savedTo);
        QCOMPARE(askedFilter, QStringLiteral("Vevor.mdb|Vevor.mdb Vevor.mdb"));
        // The chosen file itself is only journalled in.
        QVERIFY(SqliteShell::rows(place.databasePath(), QStringLiteral("VevoR")) == before.value(QStringLiteral("VevoR")));
    } else {
        // Replacing must change the file on disk; the exact new content is checked through the
        // shell below.
        QVERIFY(readFile(place.databasePath()) != original);
    }
    // The work file must be gone after the run, whichever way the result went.
    QVERIFY(!QFileInfo::exists(place.folder() + Reorganize::workFileName()));

    QCOMPARE(SqliteShell::run(result, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // Every kept table, Oplata without its unregistered column, must read exactly as before in the
    // resulting file.
    QCOMPARE(snapshot(result, tables), before);
    // The deleted client's rows, the expense order and the custom column with their keys.
    QCOMPARE(SqliteShell::run(result, QStringLiteral("SELECT cluch, OsPl FROM Oplata WHERE Num=2")), QStringLiteral("12|99.99"));
    QCOMPARE(SqliteShell::run(result, QStringLiteral("SELECT kluch FROM Nach WHERE Numer=2")), QStringLiteral("21"));
    QCOMPARE(SqliteShell::run(result, QStringLiteral("SELECT Kluchob, summa FROM rashod")), QStringLiteral("40|1234.56"));
    // The database starts with 128 channels and fill deletes channel 50, so 127 must remain.
    QCOMPARE(SqliteShell::run(result, QStringLiteral("SELECT count(*) FROM chenal")), QStringLiteral("127"));
    // Clients 2 and 4 were deleted by fill, so only 1 and 3 remain, each with the podezd value
    // fill gave it.
    QCOMPARE(SqliteShell::run(result, QStringLiteral("SELECT group_concat(Numba || podezd, ',') FROM VevoR")),
             QStringLiteral("1под. 1,3под. 3"));
    // A key once given is not given again.
    QCOMPARE(SqliteShell::run(result, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='VevoR'")), QStringLiteral("4"));
    // Indexes are recreated in the result, INUMOPL among them.
    QVERIFY(SqliteShell::run(result, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index'"))
                .contains(QStringLiteral("INUMOPL")));
    // What only the file's own layout keeps.
    const QString own = SqliteShell::run(result, QStringLiteral("SELECT group_concat(chernovik) FROM Oplata"));
    const QString ownTable = SqliteShell::run(result, QStringLiteral("SELECT t FROM nashe WHERE k=5"));
    // The standard layout drops the column and the table nobody registered, so the shell reports
    // an error for each, and the run's notes name both.
    if (standard) {
        QVERIFY(own.startsWith(QStringLiteral("sqlite3 error")));
        QVERIFY(ownTable.startsWith(QStringLiteral("sqlite3 error")));
        QVERIFY(r.notes.join(u'\n').contains(QStringLiteral("chernovik")));
        QVERIFY(r.notes.join(u'\n').contains(QStringLiteral("nashe")));
    } else {
        QCOMPARE(own, QStringLiteral("x11,x12,x17"));
        QCOMPARE(ownTable, QStringLiteral("своё"));
    }

    // The journal is read from the original database in both cases, including the line written by
    // fill, which must survive.
    const QString journal = SqliteShell::run(place.databasePath(), QStringLiteral("SELECT sob FROM wint ORDER BY dat"));
    QVERIFY(journal.contains(QStringLiteral("Старая строка")));
    QVERIFY(journal.contains(QStringLiteral("Начата процедура реорганизации базы ") + QDir::toNativeSeparators(place.databasePath())));
    QVERIFY(journal.contains(QStringLiteral("Произведена реорганизация базы ") + QDir::toNativeSeparators(place.databasePath())));
    // The tehno row with deistvie 7 records the reorganized database by its native path.
    QCOMPARE(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT putt FROM tehno WHERE deistvie=7")),
             QDir::toNativeSeparators(place.databasePath()));
}

void TestReorganize::cancelAndQuestionsChangeNothing_data()
{
    // Each value picks where the run is stopped: by the progress cancel, at the layout question,
    // or at the replace question.
    QTest::addColumn<QString>("how"); // cancel: "Отменить"; layout: Cancel at the layout question; replace: at the last
    QTest::newRow("Отменить while moving") << QStringLiteral("cancel");
    QTest::newRow("Cancel at the layout question") << QStringLiteral("layout");
    QTest::newRow("Cancel at the replace question") << QStringLiteral("replace");
}

void TestReorganize::cancelAndQuestionsChangeNothing()
{
    QFETCH(QString, how);
    Workplace place;
    fill(place.databasePath());
    // The journal row count is taken before the run to show that lines are added even when nothing
    // else changes.
    const QString before = SqliteShell::run(place.databasePath(), QStringLiteral("SELECT count(*) FROM wint"));
    const QMap<QString, QString> rows = snapshot(place.databasePath(), KeptTables);

    Reorganize::Options options;
    // Only the layout case leaves the layout as Options sets it, so that the run asks the layout
    // question; the other two set Own to skip it.
    if (how != QLatin1String("layout"))
        options.layout = Reorganize::Layout::Own;
    bool chooserCalled = false;
    options.chooseTarget = [&](const QString&, const QString&) {
        chooserCalled = true;
        return QString();
    };
    // For the cancel case Yes lets the run go past the replace question into the moving, where
    // CancellingProgress stops it; otherwise Cancel is the answer to the first question asked.
    ScriptedPrompter prompter(how == QLatin1String("cancel") ? Prompter::Answer::Yes : Prompter::Answer::Cancel);
    CancellingProgress cancelling;
    auto session = place.open();
    // Only the cancel case gets CancellingProgress; the question cases must stop before any cancel
    // is offered.
    const Reorganize::Report r = Reorganize::run(*session, place.databasePath(), options, prompter,
                                                 how == QLatin1String("cancel") ? static_cast<Progress&>(cancelling)
                                                                                : Progress::none());
    session.reset();

    QVERIFY(!r.replaced);
    QVERIFY(r.savedTo.isEmpty());
    // No case reaches the chooser: Yes means replace, and Cancel ends the run before a target is
    // needed.
    QVERIFY(!chooserCalled);
    // A Cancel at the replace question is expected to report not cancelled, while the progress
    // cancel and a Cancel at the layout question report cancelled.
    QCOMPARE(r.cancelled, how != QLatin1String("replace"));
    QVERIFY(!QFileInfo::exists(place.folder() + Reorganize::workFileName()));
    // The kept tables of the original database must read exactly as before in every case.
    QCOMPARE(snapshot(place.databasePath(), KeptTables), rows);
    const QString journal = SqliteShell::run(place.databasePath(), QStringLiteral("SELECT sob FROM wint ORDER BY dat"));
    QVERIFY(!journal.contains(QStringLiteral("Произведена реорганизация")));
    // The cancelled-by-user line appears only for the progress cancel.
    QCOMPARE(journal.contains(QStringLiteral("отменена пользователем")), how == QLatin1String("cancel"));
    // No tehno row with deistvie 7 may be written when the run did not finish.
    QCOMPARE(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT count(*) FROM tehno WHERE deistvie=7")),
             QStringLiteral("0"));
    // Each case still adds journal lines, as the count must grow past the one taken before.
    QVERIFY(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT count(*) FROM wint")).toInt() > before.toInt());
}

QTEST_GUILESS_MAIN(TestReorganize)
#include "tst_reorganize.moc"
