// The client, payment and charge imports on a real database file: every row checked before
// anything is written, the report's refusals with their columns, what is stored, journal lines,
// balances, error.txt and the undo snapshot.
#include "accounting/months.h"
#include "common/errors.h"
#include "common/progress.h"
#include "exchange/chargeimport.h"
#include "exchange/clientimport.h"
#include "exchange/importreport.h"
#include "exchange/paymentimport.h"
#include "exchange/sheetfixture.h"
#include "register/clients.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Adds a client with a fixed address (МИРА 1, flat 2), payment variant 1, connected and a zero
// balance, and returns its row id. Two clients with the same surname differ only by first name, as
// ОРЛОВ and ОРЛОВ ИВАН do in paymentsForMonth.
int addClient(Database& db, const QString& surname, const QString& contract = {}, const QString& name = u"ПЁТР"_s)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Numdog, Varopl, DatPod, pod, Dolg) "
            "VALUES (?, ?, 'ИЛЬИЧ', 'МИРА', '1', '2', ?, 1, '2010-01-01', 1, 0)"_s,
            {surname, name, contract});
    // last_insert_rowid belongs to the connection, so it is read on the same Database straight
    // after the insert.
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

// Returns "NULL" for a null column, so a test can tell a missing amount from zero. Any other value
// comes back in display form with a decimal comma, for example "1017,50".
QString money(Database& db, const QString& sql, const QVariantList& binds = {})
{
    const QVariant v = db.scalar(sql, binds);
    return v.isNull() ? u"NULL"_s : Money::fromDb(v).toDisplay();
}

// The report as "row:column" for refusals and "row" for accepted rows.
QStringList outline(const ImportReport& report)
{
    QStringList out;
    // An accepted row gives "3"; a refused one gives its row and column letter, as in "4:K".
    for (const ImportLine& l : report.lines)
        out << (l.accepted ? QString::number(l.row) : QString::number(l.row) + u':' + l.column);
    return out;
}

// Gives the reason of the first report line for that row, or an empty string when the report has
// no such row.
QString reasonOf(const ImportReport& report, int row)
{
    for (const ImportLine& l : report.lines)
        if (l.row == row)
            return l.reason;
    return {};
}

// Nineteen captions for columns A to S. Row 1 of a client sheet holds the title and row 2 these
// captions, so data rows start at sheet row 3.
const QStringList ClientCaptions{u"Фамилия"_s, u"Имя"_s,     u"Отчество"_s, u"Филиал"_s,  u"Улица"_s,
                                 u"Корпус"_s,  u"Дом"_s,     u"Квартира"_s, u"Дата подключения"_s,
                                 u"Дата договора"_s, u"Номер договора"_s, u"Телефон"_s, u"Вариант оплаты"_s,
                                 u"Примечание"_s, u"Баланс"_s, u"Подключение"_s, u"Моб. телефон"_s,
                                 u"номер карты DV_CRYPT"_s, u"Дата окончания договора"_s};

// A client row A … S; `changes` replaces cells by column number.
QStringList clientRow(const QMap<int, QString>& changes = {})
{
    // A row every check accepts: connection date in I (index 8), contract "100" in K (index 10),
    // variant 1 in M (index 12), balance 0 in O and "Да" in P.
    QStringList row{u"Петров"_s, u"Пётр"_s,  u"Ильич"_s, u"Центр"_s,  u"Мира"_s, u""_s,   u"1"_s,
                    u"2"_s,      u"01.03.2010"_s, u""_s, u"100"_s,    u""_s,     u"1"_s,  u""_s,
                    u"0"_s,      u"Да"_s,    u""_s,      u""_s,       u""_s};
    // Keys are zero-based indexes 0 to 18, one per column A to S.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row[it.key()] = it.value();
    return row;
}

} // namespace

// Each test function, and each data row, gets a fresh Workplace. Sessions run on a fixed clock of
// 15.03.2011 09:30.
class TestImports : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before every test function and data row, and cleanup after it.
    void init();
    void cleanup();
    void clientRoundTrip();
    void clientRefusals_data();
    void clientRefusals();
    void clientSkipExisting();
    void paymentsForMonth();
    void paymentsByContract();
    void spreadOverOwedMonths();
    void chargesAddToMonth();
    void rightsAndMonth_data();
    void rightsAndMonth();

private:
    // Logs in with every right, under "Кассир" by default. That name shows up as "+Кассир" in
    // imported payments. Tests set up data in a session inside a nested block, so that session is
    // closed before the import opens its own.
    std::unique_ptr<DatabaseSession> open(const QString& user = u"Кассир"_s)
    {
        auto s = m_place->open(m_clock);
        s->setLogin(user, UserRights::all());
        return s;
    }
    // The imports write their log to error.txt in the workplace home. It is read here as UTF-8.
    QString errorText() const { return QString::fromUtf8(readFile(m_place->home() + u"error.txt"_s)); }

    // Made in init and dropped in cleanup, so no database or file is carried from one test or data
    // row into the next.
    std::unique_ptr<Workplace> m_place;
    // The fixed time makes everything tied to today predictable: the default payment date
    // 2011-03-15, the log timestamp "15.03.2011 09:30:00", and a contract ending 31.12.2010
    // counting as already ended.
    FixedClock m_clock{QDateTime(QDate(2011, 3, 15), QTime(9, 30))};
};

void TestImports::init() { m_place = std::make_unique<Workplace>(); }

void TestImports::cleanup() { m_place.reset(); }

// A sheet laid out as the client export writes it, saved by LibreOffice as .xlsx, comes back
// field for field: names and street upper-cased, "007" kept, dates, notes, the card, the
// contract end; the balance and the connected flag are not read.
void TestImports::clientRoundTrip()
{
    // Title in row 1, captions in row 2, clients in rows 3 and 4, then a totals row 5.
    QList<QStringList> rows{{u"Клиенты"_s}, ClientCaptions};
    // Typed cells test more than text. "@2009-04-05" comes back as 05.04.2009, "#2" as variant
    // "2", and "007" stays text.
    rows << QStringList{u"о'брайен"_s, u"Джон"_s, u"Иванович"_s, u"Запад"_s, u"Ленина"_s, u"2а"_s, u"15"_s, u"7"_s,
                        u"@2009-04-05"_s, u"@2009-04-01"_s, u"007"_s, u"22-33-44"_s, u"#2"_s, u"ключ у соседа"_s,
                        u"#-150.5"_s, u"Нет"_s, u"+79001234567"_s, u"123456"_s, u"@2010-12-31"_s};
    rows << QStringList{u"Ёлкина"_s, u""_s, u""_s, u""_s, u"Мира"_s, u""_s, u"3"_s, u""_s, u"@2010-01-10"_s, u""_s,
                        u"#12"_s, u""_s, u""_s, u""_s, u"#0"_s, u"Да"_s, u""_s, u""_s, u"@9999-12-31"_s};
    // The totals row holds formulas with their cached results. The outline below neither accepts
    // nor refuses it.
    rows << QStringList{u"ИТОГО:"_s, u"Записей:"_s, u"=COUNT(O3:O4)|2"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s,
                        u""_s, u""_s, u""_s, u""_s, u""_s, u"=SUM(O1:O4)|-150.5"_s};
    const QString file = SheetFixture::made(m_place->path(), u"clients"_s, rows, u"xlsx"_s);

    auto s = open();
    // With undo on, apply saves a snapshot and its hint, which is checked at the end.
    s->flags().undoEnabled = true;
    // The last argument asks to skip clients already present (see clientSkipExisting). Prepare
    // only checks rows and writes nothing.
    const ClientImport::Plan plan = ClientImport::prepare(*s, file, false);
    QCOMPARE(outline(plan.report), (QStringList{u"3"_s, u"4"_s}));
    QCOMPARE(s->clientCount(), 0); // nothing before the answer
    // apply returns the number of clients written.
    QCOMPARE(ClientImport::apply(*s, plan, Progress::none()), 2);

    // The database was empty, so the two clients get ids 1 and 2 in sheet order.
    const ClientRecord a = Clients::read(s->db(), 1);
    const QStringList got{a.surname, a.firstName, a.patronymic, a.town,       a.street, a.block,   a.house,
                          a.flat,    a.connectedOn, a.contractDate, a.contract, a.phone, a.variant, a.notes,
                          a.mobile,  a.card,    a.contractEnd};
    // Names, town and street are upper-cased, the apostrophe included. The block "2а" keeps its
    // case, and the contract keeps its leading zeros.
    QCOMPARE(got, (QStringList{u"О'БРАЙЕН"_s, u"ДЖОН"_s, u"ИВАНОВИЧ"_s, u"ЗАПАД"_s, u"ЛЕНИНА"_s, u"2а"_s, u"15"_s,
                               u"7"_s, u"05.04.2009"_s, u"01.04.2009"_s, u"007"_s, u"22-33-44"_s, u"2"_s,
                               u"ключ у соседа"_s, u"+79001234567"_s, u"123456"_s, u"31.12.2010"_s}));
    // The sheet's -150.5 in O is ignored, so the balance stays empty.
    QCOMPARE(a.balance, Money());
    const ClientRecord b = Clients::read(s->db(), 2);
    QCOMPARE(b.surname, u"ЁЛКИНА"_s);
    QCOMPARE(b.contract, u"12"_s);
    // An empty contract date stays empty instead of getting a default date.
    QCOMPARE(b.contractDate, QString());
    QCOMPARE(b.contractEnd, u"31.12.9999"_s);
    // An empty variant cell becomes variant "1".
    QCOMPARE(b.variant, u"1"_s);
    // b's contract runs to 31.12.9999, after the clock's day.
    QVERIFY(b.connected);
    QVERIFY(!a.connected); // the contract ended before today
    // The variant names a tariff: a missing one is made.
    QCOMPARE(s->db().scalar(u"SELECT COUNT(*) FROM tarif WHERE Num IN (1, 2)"_s).toInt(), 2);

    // The hint saved with the undo snapshot is the client import's own.
    QCOMPARE(Undo::hint(*s), ClientImport::undoHint());
    const QStringList journal = journalLines(s->db());
    QVERIFY(journal.contains(u" Начат импорт клиентов из файла "_s + file));
    QVERIFY(journal.contains(u" Закончен импорт из файл, в базу внесено 2 клиентов, отказано во внесении 0"_s));
    // error.txt begins with the clock's timestamp in dd.MM.yyyy hh:mm:ss form.
    QVERIFY(errorText().startsWith(u"15.03.2011 09:30:00 Начат импорт клиентов из файла "_s + file));
}

// col is the zero-based index of the cell spoiled in row 4; column is the letter the report must
// name, so index 8 gives I.
void TestImports::clientRefusals_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no connection date") << 8 << u""_s << u"I"_s << u"обязательный"_s;
    QTest::newRow("no contract") << 10 << u""_s << u"K"_s << u"обязательный"_s;
    QTest::newRow("no such day") << 8 << u"31.02.2024"_s << u"I"_s << u"не является датой"_s;
    QTest::newRow("contract date text") << 9 << u"вчера"_s << u"J"_s << u"не является датой"_s;
    // Eleven characters against a limit of 10. The surname (51 against 50) and the card (7 against
    // 6) also go one past their limits.
    QTest::newRow("house too long") << 6 << u"12345678901"_s << u"G"_s << u"длиннее 10 знаков"_s;
    QTest::newRow("surname too long") << 0 << QString(51, u'Ж') << u"A"_s << u"длиннее 50 знаков"_s;
    QTest::newRow("card too long") << 17 << u"1234567"_s << u"R"_s << u"длиннее 6 знаков"_s;
    QTest::newRow("variant") << 12 << u"abc"_s << u"M"_s << u"вариант"_s;
    QTest::newRow("contract end") << 18 << u"31.13.2020"_s << u"S"_s << u"не является датой"_s;
}

// A bad row is refused with its true column and reason; the rows around it still go in, the
// bad one does not.
void TestImports::clientRefusals()
{
    QFETCH(int, col);
    QFETCH(QString, value);
    QFETCH(QString, column);
    QFETCH(QString, reason);
    // Row 4 is Плохой with one cell spoiled. When col is 0, the later pair overwrites Плохой with
    // the long surname.
    const QString file = SheetFixture::csv(
        m_place->path(), u"c"_s,
        {{u"Клиенты"_s}, ClientCaptions, clientRow(), clientRow({{0, u"Плохой"_s}, {col, value}}),
         clientRow({{0, u"Сидоров"_s}})});
    auto s = open();
    const ClientImport::Plan plan = ClientImport::prepare(*s, file, false);
    QCOMPARE(outline(plan.report), (QStringList{u"3"_s, u"4:"_s + column, u"5"_s}));
    // On failure the actual reason is printed.
    QVERIFY2(reasonOf(plan.report, 4).contains(reason), qUtf8Printable(reasonOf(plan.report, 4)));
    QCOMPARE(ClientImport::apply(*s, plan, Progress::none()), 2);
    // Only the two good rows reach the table.
    QCOMPARE(s->db().scalar(u"SELECT group_concat(Familie, ',') FROM VevoR"_s).toString(), u"ПЕТРОВ,СИДОРОВ"_s);
    // The log names the refused cell as "Строка 4, столбец X".
    QVERIFY(errorText().contains(u"Строка 4, столбец "_s + column));
}

// Rows naming a client already there (or on an earlier row) by name and address are refused
// when asked to skip them, whatever the letter case; otherwise every row goes in.
void TestImports::clientSkipExisting()
{
    {
        auto s = open();
        // The existing client is ПЕТРОВ ПЁТР at МИРА 1, flat 2, the same address as clientRow's.
        addClient(s->db(), u"ПЕТРОВ"_s);
    }
    // Row 3 matches the stored client apart from case. Row 5 repeats row 4 apart from case. Row 6
    // differs from row 4 only by flat 3, so it counts as a new client.
    const QString file = SheetFixture::csv(
        m_place->path(), u"c"_s,
        {{u"Клиенты"_s}, ClientCaptions, clientRow({{0, u"петров"_s}, {1, u"пётр"_s}}), clientRow({{0, u"Орлов"_s}}),
         clientRow({{0, u"ОРЛОВ"_s}}), clientRow({{0, u"Орлов"_s}, {7, u"3"_s}})});
    auto s = open();
    const ClientImport::Plan skipping = ClientImport::prepare(*s, file, true);
    QCOMPARE(outline(skipping.report), (QStringList{u"3:A"_s, u"4"_s, u"5:A"_s, u"6"_s}));
    QCOMPARE(reasonOf(skipping.report, 3), u"Клиент ПЕТРОВ строка 3 не внесен в базу (возможно уже имеется в базе)"_s);
    // A second plan from the same file and session. This works because prepare wrote nothing.
    const ClientImport::Plan all = ClientImport::prepare(*s, file, false);
    QCOMPARE(all.report.accepted(), 4);
    QCOMPARE(ClientImport::apply(*s, skipping, Progress::none()), 2);
    // One client already there plus the two rows of the skipping plan.
    QCOMPARE(s->clientCount(), 3);
}

// Payments for a month: identification by surname, letter case aside and apostrophes safe;
// amounts as numbers or text; every unreadable or ambiguous row refused with its column; the
// data end at the first empty A. Written rows carry the import's marks and move the balances.
void TestImports::paymentsForMonth()
{
    // ПЕТРОВ is unique, the two ОРЛОВ clients make a name ambiguous, and О'НИЛ carries an
    // apostrophe. Only Petrov has a charge: 300 for February.
    int petrov = 0, onil = 0;
    {
        auto s = open();
        Database& db = s->db();
        petrov = addClient(db, u"ПЕТРОВ"_s);
        addClient(db, u"ОРЛОВ"_s);
        addClient(db, u"ОРЛОВ"_s, {}, u"ИВАН"_s);
        onil = addClient(db, u"О'НИЛ"_s);
        db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2011, 'Февраль', 300, 0, 0)"_s, {petrov});
    }
    // The title is row 1 and data start at row 2. Rows 6 to 12 each spoil one cell of О'НИЛ: text,
    // overflow, no such day, a 21-letter E, a negative sum, an 11-digit G and a sub-kopeck sum.
    // Row 13 has an empty A, so row 14 is never read.
    const QString file = SheetFixture::csv(m_place->path(), u"p"_s,
                                           {{u"Оплата"_s},
                                            {u"Петров"_s, u"100"_s},
                                            {u"петров"_s, u"12,5"_s, u"1 200"_s, u"5"_s, u"Касса"_s, u"01.02.2011"_s, u"77"_s},
                                            {u"Орлов"_s, u"10"_s},
                                            {u"Сидоров"_s, u"10"_s},
                                            {u"о'нил"_s, u"abc"_s},
                                            {u"О'Нил"_s, u"1e400"_s},
                                            {u"О'Нил"_s, u"10"_s, u""_s, u""_s, u""_s, u"31.02.2024"_s},
                                            {u"О'Нил"_s, u"10"_s, u""_s, u""_s, QString(21, u'К')},
                                            {u"О'Нил"_s, u"-5"_s},
                                            {u"О'Нил"_s, u"10"_s, u""_s, u""_s, u""_s, u""_s, u"12345678901"_s},
                                            {u"О'Нил"_s, u"0,005"_s},
                                            {u""_s, u"999"_s},
                                            {u"Петров"_s, u"999"_s}});
    auto s = open();
    Database& db = s->db();
    const PaymentImport::Plan plan = PaymentImport::prepare(*s, file, Period{2011, 2});
    // Rows 13 and 14 are neither accepted nor refused.
    QCOMPARE(outline(plan.report), (QStringList{u"2"_s, u"3"_s, u"4:A"_s, u"5:A"_s, u"6:B"_s, u"7:B"_s, u"8:F"_s,
                                                u"9:E"_s, u"10:B"_s, u"11:G"_s, u"12:B"_s}));
    QCOMPARE(reasonOf(plan.report, 4), u"Клиент Орлов строка 4 Найдено несколько клиентов с такими данными"_s);
    QCOMPARE(reasonOf(plan.report, 5), u"Клиент Сидоров строка 5 не найден в базе"_s);
    // Checking wrote no payment.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM Oplata"_s).toInt(), 0);

    QCOMPARE(PaymentImport::apply(*s, plan, Progress::none()), 2);
    QSqlQuery q = db.query(u"SELECT Num, God, Mes, Dat, OsPl, DopPl, Ostatok, PorPl, NumPl, Polpl FROM Oplata ORDER BY cluch"_s);
    QStringList rows;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < 10; ++i)
            r << (i >= 4 && i <= 6 ? Money::fromDb(q.value(i)).toDisplay() : q.value(i).toString());
        rows << r.join(u'|');
    }
    const QString p = QString::number(petrov);
    // Row 2 gets the defaults: today's date from the clock, zero C and D, "из Excel" in PorPl and
    // an empty NumPl. Row 3 fills DopPl from C ("1 200", with a space), Ostatok from D, PorPl from
    // E, Dat from F and NumPl from G.
    QCOMPARE(rows, (QStringList{p + u"|2011|Февраль|2011-03-15|100,00|0,00|0,00|из Excel||+Кассир"_s,
                                p + u"|2011|Февраль|2011-02-01|12,50|1200,00|5,00|Касса|77|+Кассир"_s}));
    // Balance is payments minus charges: 100 + 12,50 + 1200 + 5 = 1317,50, less the 300 charge,
    // gives 1017,50.
    QCOMPARE(money(db, u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {petrov}), u"1017,50"_s);
    // Every О'НИЛ row was refused, so that balance is untouched.
    QCOMPARE(money(db, u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {onil}), u"0,00"_s);
    const QStringList journal = journalLines(db);
    // Rows 4 to 12 make the nine refusals.
    QVERIFY(journal.last().contains(u"внесено оплат 2, отказано строк 9"_s));
    const QString log = errorText();
    QVERIFY(log.startsWith(u"Ошибки при импорте данных. Пожалуйста внесите начисления\n указанных клиентов"_s));
    QVERIFY(log.contains(u"Клиент Сидоров строка 5 не найден в базе\n"_s));
    QVERIFY(log.contains(u"\"abc\" не является суммой (строка 6, столбец B)"_s));
    // Sums finer than a kopeck are refused, and the message quotes the cell with its row and
    // column.
    QVERIFY(log.contains(u"сумма указывается с точностью до копейки: 0,005 (строка 12, столбец B)"_s));
    // The range runs to row 12, the last row before the empty A.
    QVERIFY(log.contains(u"Импортированы записи из строк 2 - 12"_s));
}

// With the contract-number setting, A is the contract number: "007" as text finds the client,
// 7 as a number does not; a surname then finds no one.
void TestImports::paymentsByContract()
{
    // Turns on matching by contract number. It is written to Tarvena.ini before any session opens.
    IniFile(m_place->home() + u"Tarvena.ini"_s).writeBool(u"Nastr"_s, u"CheckBox14"_s, true);
    int client = 0;
    {
        auto s = open();
        client = addClient(s->db(), u"ПЕТРОВ"_s, u"007"_s);
    }
    // Row 2 has the contract as text and a formula whose cached result is 150. Row 3 has the
    // number 7, and row 4 has a surname.
    const QString file = SheetFixture::made(
        m_place->path(), u"pc"_s, {{u"Оплата"_s}, {u"007"_s, u"=100+50|150"_s}, {u"#7"_s, u"#1"_s}, {u"Петров"_s, u"#1"_s}},
        u"xlsx"_s);
    auto s = open();
    const PaymentImport::Plan plan = PaymentImport::prepare(*s, file, Period{2011, 1});
    QCOMPARE(outline(plan.report), (QStringList{u"2"_s, u"3:A"_s, u"4:A"_s}));
    PaymentImport::apply(*s, plan, Progress::none());
    // The formula's result is the amount stored.
    QCOMPARE(money(s->db(), u"SELECT OsPl FROM Oplata WHERE Num = ?"_s, {client}), u"150,00"_s);
}

// 150 spread over debts of 100 for January and 100 for February: 100 and 50, one payment a
// month, and the log tells it all.
void TestImports::spreadOverOwedMonths()
{
    int client = 0;
    {
        auto s = open();
        // The client has contract 12 and charges of 100 for January and February 2011.
        client = addClient(s->db(), u"ПЕТРОВ"_s, u"12"_s);
        for (const char* month : {"Январь", "Февраль"})
            s->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2011, ?, 100, 0, 0)"_s,
                         {client, QString::fromUtf8(month)});
    }
    const QString file = SheetFixture::csv(m_place->path(), u"s"_s, {{u"Оплата"_s}, {u"Петров"_s, u"150"_s}});
    auto s = open();
    s->flags().undoEnabled = true;
    // No period: the payment is spread over the months owed instead of booked into one month.
    const PaymentImport::Plan plan = PaymentImport::prepare(*s, file, std::nullopt);
    // One sheet row yields one payment per month covered.
    QCOMPARE(PaymentImport::apply(*s, plan, Progress::none()), 2);
    QSqlQuery q = s->db().query(u"SELECT Mes, OsPl, DopPl, Ostatok FROM Oplata ORDER BY cluch"_s);
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + u'|' + Money::fromDb(q.value(1)).toDisplay() + u'|'
                    + (q.value(2).isNull() ? u"NULL"_s : q.value(2).toString()) + u'|'
                    + Money::fromDb(q.value(3)).toDisplay();
    // Spread payments leave DopPl NULL, unlike the month import, which stores 0,00.
    QCOMPARE(rows, (QStringList{u"Январь|100,00|NULL|0,00"_s, u"Февраль|50,00|NULL|0,00"_s}));
    // Charges 200 less payments 150 gives -50.
    QCOMPARE(money(s->db(), u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {client}), u"-50,00"_s);
    const QString log = errorText();
    QVERIFY(log.contains(u"Внесена оплата 12 ПЕТРОВ Январь 2011 осн.пл 100,00 доп.пл 0,00 пеня 0,00\n"_s));
    QVERIFY(log.contains(u"Внесена оплата 12 ПЕТРОВ Февраль 2011 осн.пл 50,00 доп.пл 0,00 пеня 0,00\n"_s));
    QVERIFY(log.contains(u"Оплата клиента Петров строка 2 разнесена полностью, остаток -0,00"_s));
    // The settings file keeps the hint without its trailing blank.
    QCOMPARE(Undo::hint(*s), u"Импорт платы из excel с разноской по месяцам"_s);
}

// A charge for the month gets the amounts added (an empty stored amount counting 0); a client
// without one gets a new charge; one row per client and month either way.
void TestImports::chargesAddToMonth()
{
    // charged already has a March charge of 100, empty has a March charge with NULL amounts, and
    // fresh has none.
    int charged = 0, empty = 0, fresh = 0;
    {
        auto s = open();
        Database& db = s->db();
        charged = addClient(db, u"ПЕТРОВ"_s);
        empty = addClient(db, u"ОРЛОВ"_s);
        fresh = addClient(db, u"ЛИСИН"_s);
        db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2011, 'Март', 100, 0, 0)"_s, {charged});
        db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2011, 'Март', NULL, NULL, NULL)"_s, {empty});
    }
    // Row 5 is refused for a sub-kopeck sum in B.
    const QString file = SheetFixture::csv(m_place->path(), u"n"_s,
                                           {{u"Начисление"_s},
                                            {u"Петров"_s, u"50"_s},
                                            {u"Орлов"_s, u"30"_s, u"5"_s},
                                            {u"Лисин"_s, u"150"_s, u""_s, u"2"_s},
                                            {u"Лисин"_s, u"0,005"_s}});
    auto s = open();
    Database& db = s->db();
    const ChargeImport::Plan plan = ChargeImport::prepare(*s, file, Period{2011, 3});
    QCOMPARE(outline(plan.report), (QStringList{u"2"_s, u"3"_s, u"4"_s, u"5:B"_s}));
    QCOMPARE(ChargeImport::apply(*s, plan, Progress::none()), 3);
    // Three rows in all, so the existing March charges were updated rather than duplicated.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM Nach"_s).toInt(), 3);
    const QString sums = u"SELECT printf('%.2f|%.2f|%.2f', Os, Dop, Peni) FROM Nach WHERE Numer = ?"_s;
    // 100 stored + 50 imported.
    QCOMPARE(db.scalar(sums, {charged}).toString(), u"150.00|0.00|0.00"_s);
    // The NULL amounts count as 0: 30 and 5, with the penalty staying 0.
    QCOMPARE(db.scalar(sums, {empty}).toString(), u"30.00|5.00|0.00"_s);
    // Column D fills Peni.
    QCOMPARE(db.scalar(sums, {fresh}).toString(), u"150.00|0.00|2.00"_s);
    QCOMPARE(money(db, u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {charged}), u"-150,00"_s);
    // The balance counts the penalty too: 150 + 2 = 152 owed.
    QCOMPARE(money(db, u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {fresh}), u"-152,00"_s);
    QVERIFY(journalLines(db).last().contains(u"Импорт начисления за Март 2011 из файла "_s + file
                                               + u": внесено строк 3, отказано строк 1"_s));
}

// what chooses which import to call; message is the exact text of its Refusal.
void TestImports::rightsAndMonth_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("clients") << u"clients"_s
                             << u"Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к администратору программы."_s;
    QTest::newRow("payments") << u"payments"_s
                              << u"Вы не имеете полномочий на изменение таблицы оплат, обратитесь к администратору программы."_s;
    QTest::newRow("charges") << u"charges"_s
                             << u"Вы не имеете полномочий на изменение таблицы начислений, обратитесь к администратору программы."_s;
}

// Without the right each import stops before reading the file, with the right's message.
void TestImports::rightsAndMonth()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    // The file's content does not matter, since the refusal must come before it is read.
    const QString file = SheetFixture::csv(m_place->path(), u"r"_s, {{u"x"_s}, {u"Петров"_s, u"1"_s}});
    auto s = m_place->open(m_clock);
    // Logs in with no rights, not through open().
    s->setLogin(u"Гость"_s, UserRights::none());
    try {
        if (what == u"clients")
            ClientImport::prepare(*s, file, false);
        else if (what == u"payments")
            PaymentImport::prepare(*s, file, Period{2011, 1});
        else
            ChargeImport::prepare(*s, file, Period{2011, 1});
        // Reached only if prepare returns instead of throwing a Refusal.
        QFAIL("imported without the right");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestImports)
#include "tst_imports.moc"
