// Disconnecting and reconnecting many clients at once on a real database file: which clients a
// run takes, exact balance thresholds, clients skipped with their reason, the spreadsheet log as
// LibreOffice reads it, cancelling, undo, and another workstation waiting for the run.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "connection/masschanges.h"
#include "connection/masslog.h"
#include "connection/massconnection.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>
#include <functional>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

const QDate Today(2026, 5, 15);
// Expected reason for a client whose new disconnection would overlap a period it already has.
const QString Overlap = u"Клиент не может быть отключен дважды в один и тот же промежуток времени!"_s;
// Expected reason for a client that has two open periods at once.
const QString Double = u"Клиент отключен дважды, это недопустимо, разберитесь, удалите дублирующую запись, после этого "
                       "повторите процесс подключения!"_s;

// A progress that lets a test act at a given moment of a run.
class ScriptedProgress : public Progress {
public:
    // Called after each text is recorded, so a test can act at the exact moment the run reports
    // that text.
    std::function<void(const QString&)> onText;
    // Asked by the run whenever it checks for cancel; the default never cancels.
    std::function<bool()> cancel = [] { return false; };
    QStringList texts;
    void setText(const QString& text) override
    {
        texts << text;
        if (onText)
            onText(text);
    }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    // Records whether the run showed the cancel button, which cancelKeepsTheClientsDone expects.
    void setCancelVisible(bool visible) override { cancelShown = visible; }
    bool cancelRequested() const override { return cancel(); }
    bool cancelShown = false;
};

// Inserts a client with fixed name, street and tariff 1; balance is a QVariant so tests can store
// doubles, connected becomes pod 1 or 0, card goes to datfdog and contractEnd to datakondog, and
// the new rowid is returned for use as the client's Numba.
int addClient(Database& db, const QString& surname, const QVariant& balance, bool connected, const QString& card,
              const QString& contractEnd = u"9999-12-31"_s)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Varopl, Dolg, pod, datfdog, datakondog) "
            "VALUES (?, 'Пётр', 'Ильич', 'Мира', '1', '2', 1, ?, ?, ?, ?)"_s,
            {surname, balance, connected ? 1 : 0, card, contractEnd});
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

// Adds an Otkluch period for a client; the default end 9999-12-31 is the open-ended period that
// disconnection creates and connection closes.
void addPeriod(Database& db, int client, const char* from, const char* to = "9999-12-31")
{
    db.exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, ?, ?)"_s,
            {client, QString::fromLatin1(from), QString::fromLatin1(to)});
}

// Surname and flag, then the periods of each client.
QStringList state(Database& db)
{
    QStringList out;
    // One string per client, in Numba order: surname, pod, then each period as from/to joined by
    // spaces, taken from a subquery ordered by Date_otk and kluch; a client without periods ends
    // in a blank.
    QSqlQuery q = db.query(u"SELECT v.Familie, v.pod, group_concat(o.Date_otk || '/' || o.Date_pod, ' ') FROM VevoR v "
                           "LEFT JOIN (SELECT * FROM Otkluch ORDER BY Date_otk, kluch) o ON o.NumerO = v.Numba "
                           "GROUP BY v.Numba ORDER BY v.Numba"_s);
    while (q.next())
        out << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString();
    return out;
}

QStringList outcome(const MassConnection::Report& report)
{
    QStringList out;
    // Done rows show the surname alone and skipped rows add ": " and the reason, in the order the
    // report lists them.
    for (const MassConnection::Row& r : report.rows)
        out << (r.done ? r.client.surname : r.client.surname + u": "_s + r.reason);
    return out;
}

// The text and the background colour of column A of each row of a flat ODS file LibreOffice
// wrote, by row from 0 (rows without text left out).
QMap<int, QPair<QString, QString>> columnA(const QString& fods)
{
    QFile f(fods);
    // A file that cannot be opened gives an empty map, so the caller's comparisons fail instead of
    // crashing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader x(&f);
    QMap<QString, QString> backgrounds;
    QMap<int, QPair<QString, QString>> rows;
    QString style;
    int row = -1;
    int cell = 0;
    bool inA = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto a = x.attributes();
            // A style's background is filed under the name of the most recent style:style element,
            // so each cell can later look up its colour by style name.
            if (x.qualifiedName() == u"style:style")
                style = a.value(u"style:name"_s).toString();
            else if (x.qualifiedName() == u"style:table-cell-properties" && a.hasAttribute(u"fo:background-color"_s))
                backgrounds[style] = a.value(u"fo:background-color"_s).toString();
            else if (x.qualifiedName() == u"table:table-row") {
                // For example, a row element with number-rows-repeated 3 reached with row at 4
                // covers rows 5 to 7 and leaves row at 7, so the next row element is 8; a missing
                // attribute reads as 0 and adds nothing.
                row += 1;
                cell = 0;
                const int repeated = a.value(u"table:number-rows-repeated"_s).toInt();
                if (repeated > 1)
                    row += repeated - 1;
            } else if (x.qualifiedName() == u"table:table-cell") {
                // Only the first cell of a row is column A; a missing number-columns-repeated
                // reads as 0, so each cell advances the count by at least 1.
                inA = cell == 0;
                if (inA)
                    rows[row].second = backgrounds.value(a.value(u"table:style-name"_s).toString());
                cell += std::max(1, a.value(u"table:number-columns-repeated"_s).toInt());
            } else if (x.qualifiedName() == u"text:p" && inA) {
                // IncludeChildElements collects text from spans inside the paragraph, and several
                // paragraphs in one cell are joined.
                rows[row].first += x.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        }
    }
    // Rows without text in column A are erased, so the keys are just the rows that carry text.
    for (auto it = rows.begin(); it != rows.end();)
        it = it.value().first.isEmpty() ? rows.erase(it) : std::next(it);
    return rows;
}

} // namespace

class TestMassConnection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_place.reset(); }
    void parseThreshold_data();
    void parseThreshold();
    void thresholdRuns_data();
    void thresholdRuns();
    void emptyAndTextBalances();
    void selectedClientsAndTheirLog();
    void cancelKeepsTheClientsDone();
    void questionsAndUndo();
    void withoutTheRightNothingChanges();
    void askingOneByOne();
    void viewOnlyCopyChangesNothing();
    void anotherWorkstationWaits();

private:
    std::unique_ptr<DatabaseSession> open()
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        return s;
    }
    // Builds a threshold request for today; parseThreshold throws a Refusal on bad text, and scope
    // and clients stay as a default Request has them.
    MassConnection::Request threshold(MassConnection::Action action, const QString& value, bool dvCrypt = false) const
    {
        MassConnection::Request r;
        r.action = action;
        r.threshold = MassConnection::parseThreshold(value);
        r.dvCryptOnly = dvCrypt;
        r.day = Today;
        return r;
    }
    std::unique_ptr<Workplace> m_place;
    FixedClock m_clock{QDateTime(Today, QTime(10, 0))};
    // Surname to Numba of each client seeded in init.
    QMap<QString, int> m_clients;
};

void TestMassConnection::init()
{
    m_place = std::make_unique<Workplace>();
    auto db = Database::open(m_place->databasePath());
    m_clients.clear();
    // The seed clients each cover one case: a debtor one kopeck below zero, a zero balance without
    // a card, an already disconnected client, a debtor whose card is only blanks, a disconnected
    // client at 50, a client at 0.01 with two open periods, the 0.1 + 0.2 case, a debtor whose
    // open period starts after today, and a disconnected client with no period whose contract
    // ended.
    m_clients[u"Должник"_s] = addClient(*db, u"Должник"_s, -0.01, true, u"123"_s);
    m_clients[u"Ноль"_s] = addClient(*db, u"Ноль"_s, 0, true, QString());
    m_clients[u"Отключенный"_s] = addClient(*db, u"Отключенный"_s, -500, false, u"7"_s);
    addPeriod(*db, m_clients[u"Отключенный"_s], "2026-04-01");
    m_clients[u"Безкарты"_s] = addClient(*db, u"Безкарты"_s, -100, true, u"  "_s);
    m_clients[u"Плюс"_s] = addClient(*db, u"Плюс"_s, 50, false, QString());
    addPeriod(*db, m_clients[u"Плюс"_s], "2026-04-01");
    m_clients[u"Двойной"_s] = addClient(*db, u"Двойной"_s, 0.01, false, u"5"_s);
    addPeriod(*db, m_clients[u"Двойной"_s], "2026-03-01");
    addPeriod(*db, m_clients[u"Двойной"_s], "2026-04-01");
    // 0.1 + 0.2 as the engine's REAL holds it: a hair above 0.3 in SQL, exactly 0.30 in money.
    m_clients[u"Точно"_s] = addClient(*db, u"Точно"_s, -(0.1 + 0.2), true, u"9"_s);
    m_clients[u"Будущий"_s] = addClient(*db, u"Будущий"_s, -10, true, u"8"_s);
    addPeriod(*db, m_clients[u"Будущий"_s], "2026-05-20");
    m_clients[u"Договор"_s] = addClient(*db, u"Договор"_s, 100, false, QString(), u"2026-01-01"_s);
}

void TestMassConnection::parseThreshold_data()
{
    QTest::addColumn<QString>("text");
    // A kopecks value of -999 makes the test expect parseThreshold to throw a Refusal rather than
    // return an amount.
    QTest::addColumn<qint64>("kopecks"); // -1: refused
    QTest::newRow("zero") << u"0"_s << qint64(0);
    // A comma is taken as the decimal separator: "-0,01" is -1 kopeck.
    QTest::newRow("comma") << u"-0,01"_s << qint64(-1) * 1;
    // Spaces around and inside the number are dropped and a point also works: 1000.50 is 100050
    // kopecks.
    QTest::newRow("point and blanks") << u" 1 000.50 "_s << qint64(100050);
    QTest::newRow("letters") << u"abc"_s << qint64(-999);
    QTest::newRow("empty") << QString() << qint64(-999);
    // Text that is not a number, this SQL fragment included, is refused rather than passed on.
    QTest::newRow("sql") << u"0') OR ('1"_s << qint64(-999);
}

void TestMassConnection::parseThreshold()
{
    QFETCH(QString, text);
    QFETCH(qint64, kopecks);
    if (kopecks == -999) {
        QVERIFY_THROWS_EXCEPTION(Refusal, MassConnection::parseThreshold(text));
        return;
    }
    QCOMPARE(MassConnection::parseThreshold(text), Money::fromKopecks(kopecks));
}

void TestMassConnection::thresholdRuns_data()
{
    using A = MassConnection::Action;
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<bool>("dvCrypt");
    QTest::addColumn<QStringList>("rows");
    // Below 0: -0.01, -100 and -0.30 are done, 0 is not below, the already disconnected client is
    // not listed at all, and the client with the future period is listed with the overlap reason.
    QTest::newRow("below 0: -0,01 yes, 0 no, disconnected passed over")
        << int(A::Disconnect) << u"0"_s << false
        << QStringList{u"Должник"_s, u"Безкарты"_s, u"Точно"_s, u"Будущий: "_s + Overlap};
    // With only-DV-Crypt the client whose card is only blanks drops out, so a blank card counts as
    // none.
    QTest::newRow("below 0, only with DV-Crypt")
        << int(A::Disconnect) << u"0"_s << true << QStringList{u"Должник"_s, u"Точно"_s, u"Будущий: "_s + Overlap};
    // 0.1 + 0.2 in a REAL is a hair beyond 0.3 but compares in kopecks as -30, equal to the
    // threshold and so not below; -100 and -10 are below.
    QTest::newRow("below -0,3: 0.1+0.2 is not below it")
        << int(A::Disconnect) << u"-0,3"_s << false << QStringList{u"Безкарты"_s, u"Будущий: "_s + Overlap};
    // -0.01 equals the threshold and is left out while -0.30 is below it.
    QTest::newRow("below -0,01: equal is not below")
        << int(A::Disconnect) << u"-0,01"_s << false
        << QStringList{u"Безкарты"_s, u"Точно"_s, u"Будущий: "_s + Overlap};
    // Above 0: 50 is done, 0.01 is above but refused for its two open periods, and 100 is refused
    // because the client has no open period.
    QTest::newRow("above 0: two open periods and an ended contract listed")
        << int(A::Connect) << u"0"_s << false
        << QStringList{u"Плюс"_s, u"Двойной: "_s + Double, u"Договор: Клиент Договор на данный момент не отключен!"_s};
    // Among clients above 0, only the one with the two open periods has a card, so it is the only
    // one listed.
    QTest::newRow("above 0, only with DV-Crypt") << int(A::Connect) << u"0"_s << true
                                                 << QStringList{u"Двойной: "_s + Double};
    // 50 equals the threshold and is left out; 0.01 is below it, so only the 100 client is listed.
    QTest::newRow("above 50: equal is not above")
        << int(A::Connect) << u"50"_s << false << QStringList{u"Договор: Клиент Договор на данный момент не отключен!"_s};
}

void TestMassConnection::thresholdRuns()
{
    QFETCH(int, action);
    QFETCH(QString, threshold);
    QFETCH(bool, dvCrypt);
    QFETCH(QStringList, rows);
    auto s = open();
    const auto act = MassConnection::Action(action);
    // The expected state starts as the state before the run and is edited for each done client
    // only.
    QStringList expected = state(s->db());
    const MassConnection::Report report = MassConnection::run(*s, this->threshold(act, threshold, dvCrypt), Progress::none());
    QCOMPARE(outcome(report), rows);

    // Only the clients done changed: a new open period from today, or the open period ended today.
    int done = 0;
    for (const MassConnection::Row& r : report.rows) {
        if (!r.done)
            continue;
        ++done;
        // Numba minus 1 indexes the state list, which relies on init's clients getting Numba 1, 2,
        // 3… in order.
        const int i = int(m_clients.value(r.client.surname)) - 1;
        QString& line = expected[i];
        // A disconnected client goes from pod 1 to 0 and gains a period from today, e.g. "Должник
        // 1 " becomes "Должник 0 2026-05-15/9999-12-31"; a connected one goes from 0 to 1 and its
        // April period ends today.
        if (act == MassConnection::Action::Disconnect)
            line = line.replace(u" 1 "_s, u" 0 "_s) + u"2026-05-15/9999-12-31"_s;
        else
            line = line.replace(u" 0 "_s, u" 1 "_s).replace(u"2026-04-01/9999-12-31"_s, u"2026-04-01/2026-05-15"_s);
    }
    QCOMPARE(report.done, done);
    QCOMPARE(state(s->db()), expected);
    const QStringList journal = journalLines(s->db());
    // A run writes one summary line with its done count, and no line at all when nothing was done.
    if (done > 0)
        QCOMPARE(journal.last(), (act == MassConnection::Action::Disconnect ? u"Массовое отключение клиентов: отключено "_s
                                                                             : u"Массовое подключение клиентов: подключено "_s)
                                     + QString::number(done));
    else
        QVERIFY(journal.isEmpty());
}

// An empty balance counts 0 and a balance stored as text counts as the amount it spells, as
// they do for a client read alone.
void TestMassConnection::emptyAndTextBalances()
{
    auto s = open();
    s->db().exec(u"UPDATE VevoR SET Dolg = NULL WHERE Familie = 'Ноль'"_s);
    s->db().exec(u"UPDATE VevoR SET Dolg = '-100' WHERE Familie = 'Безкарты'"_s);
    // Threshold 0,01: the NULL balance counts as 0, which is below it, and the text '-100' counts
    // as -100, so both are done alongside -0.01 and -0.30.
    const MassConnection::Report report =
        MassConnection::run(*s, threshold(MassConnection::Action::Disconnect, u"0,01"_s), Progress::none());
    QCOMPARE(outcome(report), (QStringList{u"Должник"_s, u"Ноль"_s, u"Безкарты"_s, u"Точно"_s, u"Будущий: "_s + Overlap}));
}

void TestMassConnection::selectedClientsAndTheirLog()
{
    auto s = open();
    MassConnection::Request r;
    // With the Selected scope the listed clients are taken as given: the zero balance is
    // disconnected and the report keeps the selection order, not Numba order.
    r.scope = MassConnection::Scope::Selected;
    r.day = Today;
    r.clients = {m_clients[u"Ноль"_s], m_clients[u"Отключенный"_s], m_clients[u"Должник"_s]};
    const MassConnection::Report report = MassConnection::run(*s, r, Progress::none());
    QCOMPARE(outcome(report), (QStringList{u"Ноль"_s, u"Отключенный: Клиент уже отключен"_s, u"Должник"_s}));
    // The summary counts only the two clients done, not the one skipped.
    QCOMPARE(MassConnection::summary(r.action, report.done),
             u"Отключено 2 пользователей, подробности можно глянуть в лог файле (если у Вас включено логирование базы)"_s);

    // stolb.ini renames the familie heading, which the log's first header cell must then show.
    TestSupport::writeFile(m_place->home() + u"stolb.ini"_s, "[kolon]\nfamilie=Фамилия клиента\n");
    // The log name comes from report.started, the fixed clock's 10:00:00, and lands in the save
    // folder.
    const QString log = MassLog::savePath(m_place->home(), report.started);
    QCOMPARE(log, m_place->home() + u"save/massovoe_2026-05-15_10-00-00.xlsx"_s);
    MassLog::write(log, m_place->home(), r, report);
    QTemporaryDir out;
    // The written xlsx is converted to CSV by LibreOffice, so the checks read the file as
    // LibreOffice does.
    const auto csv = readCsv(convertWithLibreOffice(log, u"csv:Text - txt - csv (StarCalc):59,34,76,1"_s, out.path()));
    QVERIFY(csv.size() >= 10);
    QCOMPARE(csv[0].value(1), u"Клиенты отключенные массовым методом 2026-05-15 10:00:00"_s);
    QCOMPARE(csv[1].mid(0, 15), (QStringList{u"Фамилия клиента"_s, u"Имя"_s, u"Отчество"_s, u"Филиал"_s, u"Улица"_s,
                                             u"Корпус"_s, u"Дом"_s, u"Квартира"_s, u"Телефон"_s, u"Дата подключения"_s,
                                             u"Номер договора"_s, u"Дата договора"_s, u"Вариант оплаты"_s,
                                             u"Примечание"_s, u"Баланс"_s}));
    // An empty heading in column P shows the log has no DV-Crypt column for this request.
    QCOMPARE(csv[1].value(15), QString()); // DV-crypt only in the disconnection of debtors
    // The skipped client's balance of -500 appears with two decimals on row 3.
    QCOMPARE(csv[3].value(14), u"-500.00"_s);
    // The client left as he was is the red row, in the place of his selection; the note five rows below the last.
    const auto a = columnA(convertWithLibreOffice(log, u"fods"_s, out.path()));
    QCOMPARE(a.value(2).first, u"Ноль"_s);
    QCOMPARE(a.value(3), qMakePair(u"Отключенный"_s, u"#ff9999"_s));
    QCOMPARE(a.value(4).first, u"Должник"_s);
    QVERIFY(a.value(2).second != u"#ff9999"_s && a.value(4).second != u"#ff9999"_s);
    // Data ends on row 4, so the footnote on row 9 is five rows below, with nothing after it.
    QCOMPARE(a.value(9).first, MassConnection::footnote(r.action));
    QCOMPARE(a.lastKey(), 9);
}

void TestMassConnection::cancelKeepsTheClientsDone()
{
    auto s = open();
    MassConnection::Request r;
    r.scope = MassConnection::Scope::Selected;
    r.day = Today;
    r.clients = {m_clients[u"Должник"_s], m_clients[u"Ноль"_s], m_clients[u"Безкарты"_s], m_clients[u"Точно"_s]};
    ScriptedProgress progress;
    int asked = 0;
    // The third call to cancel returns true, ending the run with two of the four clients done; the
    // other two are not listed in the report.
    progress.cancel = [&] { return ++asked == 3; }; // "Отменить" pressed while the second client is done
    const MassConnection::Report report = MassConnection::run(*s, r, progress);
    QVERIFY(report.cancelled);
    QVERIFY(progress.cancelShown);
    QCOMPARE(outcome(report), (QStringList{u"Должник"_s, u"Ноль"_s}));
    // Progress starts at 0 records and reports 50 % once two of four clients are done.
    QCOMPARE(progress.texts.first(), u"Обработано 0 записей."_s);
    QVERIFY(progress.texts.contains(u"Обработано 50 % записей."_s));
    // Kept: another connection sees the two clients disconnected and the third untouched.
    auto other = Database::open(m_place->databasePath());
    QCOMPARE(other->scalar(u"SELECT group_concat(Familie, ',') FROM VevoR WHERE pod = 0 AND Numba IN (?, ?, ?)"_s,
                           {m_clients[u"Должник"_s], m_clients[u"Ноль"_s], m_clients[u"Безкарты"_s]})
                 .toString(),
             u"Должник,Ноль"_s);
    // A cancelled run still journals its done count, marked as interrupted.
    QCOMPARE(journalLines(*other).last(), u"Массовое отключение клиентов: отключено 2 (прервано)"_s);
}

void TestMassConnection::questionsAndUndo()
{
    auto s = open();
    s->flags().undoEnabled = true;
    const QStringList before = state(s->db());
    // No to the first question: nothing asked further, nothing taken.
    ScriptedPrompter no(Prompter::Answer::No);
    // Answering No to the first question returns false, asks nothing further and takes no undo
    // snapshot.
    QVERIFY(!MassConnection::prepare(*s, no, Progress::none(), threshold(MassConnection::Action::Connect, u"0"_s)));
    QCOMPARE(no.asked, QStringList{MassConnection::question()});
    QVERIFY(!Undo::canUndo(*s));

    ScriptedPrompter yes(Prompter::Answer::Yes);
    const auto request = threshold(MassConnection::Action::Disconnect, u"0"_s);
    QVERIFY(MassConnection::prepare(*s, yes, Progress::none(), request));
    QCOMPARE(yes.asked, QStringList{MassConnection::question()}); // no backup folder: no offer
    QCOMPARE(Undo::hint(*s), u"Массовое отключение клиентов"_s);
    // Three clients are done: the -0.01, -100 and -0.30 debtors; the one with the future period is
    // refused.
    QCOMPARE(MassConnection::run(*s, request, Progress::none()).done, 3);
    QVERIFY(state(s->db()) != before);
    // Undo restores every period and flag changed by the run.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QCOMPARE(state(s->db()), before);

    // Connecting asks whether to keep a copy for undo.
    ScriptedPrompter again(Prompter::Answer::Yes);
    QVERIFY(MassConnection::prepare(*s, again, Progress::none(), threshold(MassConnection::Action::Connect, u"0"_s)));
    // Connecting asks the extra copy question, and Yes takes a snapshot with its own hint.
    QCOMPARE(again.asked, (QStringList{MassConnection::question(), u"Создать копию для отката этого действия?"_s}));
    QCOMPARE(Undo::hint(*s), u"Массовое подключение клиентов"_s);
}

void TestMassConnection::withoutTheRightNothingChanges()
{
    auto s = open();
    UserRights rights = UserRights::all();
    // Without EditPeriods both prepare and run refuse, and prepare refuses before asking anything.
    rights.set(Right::EditPeriods, false);
    s->setLogin(u"Кассир"_s, rights);
    const QStringList before = state(s->db());
    const QString message = u"Вы не имеете полномочий на отключение/подключение клиентов, обратитесь к администратору программы."_s;
    ScriptedPrompter yes(Prompter::Answer::Yes);
    const auto request = threshold(MassConnection::Action::Disconnect, u"0"_s);
    try {
        MassConnection::prepare(*s, yes, Progress::none(), request);
        QFAIL("prepared without the right");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    QVERIFY(yes.asked.isEmpty());
    // run checks the right itself, so calling it without prepare is refused too.
    QVERIFY_THROWS_EXCEPTION(Refusal, MassConnection::run(*s, request, Progress::none()));
    QCOMPARE(state(s->db()), before);
}

void TestMassConnection::askingOneByOne()
{
    auto s = open();
    s->flags().undoEnabled = true;
    ScriptedPrompter yes(Prompter::Answer::Yes);
    // The DV-Crypt box does not narrow the questions; today's date, not the row date.
    auto request = threshold(MassConnection::Action::Disconnect, u"0"_s, true);
    request.day = Today.addDays(-30);
    QCOMPARE(MassConnection::askEach(*s, yes, Progress::none(), request), 3);
    QCOMPARE(yes.asked, (QStringList{u"Отключить клиента Должник Пётр Ильич ?"_s, u"Отключить клиента Безкарты Пётр Ильич ?"_s,
                                     u"Отключить клиента Точно Пётр Ильич ?"_s, u"Отключить клиента Будущий Пётр Ильич ?"_s}));
    // The client with the future period is answered Yes but gets the overlap error through the
    // prompter.
    QCOMPARE(yes.errors, QStringList{Overlap});
    QCOMPARE(s->db().scalar(u"SELECT count(*) FROM Otkluch WHERE Date_otk = '2026-05-15'"_s).toInt(), 3);
    // Each one is "Отключить сегодня": its own undo snapshot and hint.
    QCOMPARE(Undo::hint(*s), u"Отключение клиента Точно Пётр Ильич"_s);

    ScriptedPrompter cancel(Prompter::Answer::Cancel);
    // Cancel on the first question stops the loop: nothing done and only the first candidate
    // asked.
    QCOMPARE(MassConnection::askEach(*s, cancel, Progress::none(), threshold(MassConnection::Action::Connect, u"0"_s)), 0);
    QCOMPARE(cancel.asked, QStringList{u"Подключить клиента Плюс Пётр Ильич ?"_s});
}

void TestMassConnection::viewOnlyCopyChangesNothing()
{
    SessionOptions options;
    options.programFolder = m_place->home();
    options.viewOnly = true;
    options.clock = &m_clock;
    // The session is opened in view-only mode with the same clock and program folder.
    auto s = DatabaseSession::open(m_place->databasePath(), options);
    const QStringList before = state(s->db());
    const QString message = u"База открыта только для просмотра, изменения в ней невозможны."_s;
    ScriptedPrompter yes(Prompter::Answer::Yes);
    const auto request = threshold(MassConnection::Action::Disconnect, u"0"_s);
    // prepare, run and a column rename each refuse with the same message, asking nothing and
    // leaving the state unchanged.
    for (const std::function<void()>& attempt : std::vector<std::function<void()>>{
             [&] { MassConnection::prepare(*s, yes, Progress::none(), request); },
             [&] { MassConnection::run(*s, request, Progress::none()); },
             [&] { MassChanges::renameStreet(*s, Progress::none(), u"Мира"_s, u"Ленина"_s); }}) {
        try {
            attempt();
            QFAIL("a view-only copy changed the database");
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), message);
        }
    }
    QVERIFY(yes.asked.isEmpty());
    QCOMPARE(state(s->db()), before);
}

void TestMassConnection::anotherWorkstationWaits()
{
    auto s = open();
    // The zero-balance client is not below 0, so the run leaves it to the command-line
    // disconnection.
    const QString other = QString::number(m_clients[u"Ноль"_s]);
    QProcess cli;
    bool waitedForUs = false;
    ScriptedProgress progress;
    progress.onText = [&](const QString& text) {
        // The command-line process is started only on the first progress text and only if it is
        // not already running.
        if (text != u"Обработано 0 записей."_s || cli.state() != QProcess::NotRunning)
            return;
        // The run holds its write transaction: the other workstation's disconnection must wait.
        cli.start(program("TARVENA_CLI"), {u"--home"_s, m_place->home(), u"disconnect"_s, other, u"--date"_s,
                                           u"14.05.2026"_s, u"--db"_s, m_place->databasePath()});
        QVERIFY(cli.waitForStarted());
        // Waiting 2 seconds inside the run's own callback keeps its transaction open; not
        // finishing in that time shows the other process is blocked, and its stderr is printed if
        // it was not.
        waitedForUs = !cli.waitForFinished(2000);
        if (!waitedForUs)
            qWarning() << cli.readAllStandardError();
    };
    const MassConnection::Report report = MassConnection::run(*s, threshold(MassConnection::Action::Disconnect, u"0"_s), progress);
    QVERIFY(waitedForUs);
    QCOMPARE(report.done, 3);
    // After the run commits, the blocked process must finish, succeed and record its own period
    // dated 2026-05-14.
    QVERIFY(cli.waitForFinished(20000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(s->db().scalar(u"SELECT count(*) FROM Otkluch WHERE NumerO = ? AND Date_otk = '2026-05-14'"_s, {other}).toInt(), 1);
    QCOMPARE(s->db().scalar(u"SELECT count(*) FROM Otkluch WHERE Date_otk = '2026-05-15'"_s).toInt(), 3);
}

QTEST_GUILESS_MAIN(TestMassConnection)
#include "tst_massconnection.moc"
