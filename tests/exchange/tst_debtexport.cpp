// The debt sheet (what each client owes of the base fee, the additional fee and the penalties)
// and the payment sheet, as a spreadsheet program reads them back.
#include "accounting/debts.h"
#include "common/progress.h"
#include "exchange/clientsheetexport.h"
#include "exchange/debtsheetexport.h"
#include "exchange/paymentsheetexport.h"
#include "register/clientfilter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
const FixedClock Clock2024(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
const QString CsvFilter = u"csv:Text - txt - csv (StarCalc):59,34,76,1"_s;

// "C 2024 Январь 150 10 5" a charge, "P 2024 Январь 150 10 5" a payment.
void book(Database& db, int client, const QStringList& lines)
{
    for (const QString& line : lines) {
        const QStringList f = line.split(u' ');
        db.exec(f[0] == u"C" ? u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, ?, ?, ?)"_s
                             : u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat, PorPl, Polpl, VTPL) "
                               "VALUES (?, ?, ?, ?, ?, ?, '2024-02-05', 'касса', 'Оператор', '2024-02-05')"_s,
                {client, f[1].toInt(), f[2], Money::parse(f[3])->toDb(), Money::parse(f[4])->toDb(), Money::parse(f[5])->toDb()});
    }
}

int workTableRows(DatabaseSession& s)
{
    return s.db().scalar(u"SELECT count(*) FROM temp.%1"_s.arg(Schema::loginTableName(s.loginNumber()))).toInt();
}
} // namespace

class TestDebtExport : public QObject {
    Q_OBJECT

private slots:
    // P, Q and R hold the sums of the owed (negative) amounts of the breakdown; an overpaid month
    // does not lower a debt; a client who owes nothing gets 0 in all three; a client without a
    // block or house gets empty F and G. The breakdown window's work table is left as it was.
    void debtSheetReadBack()
    {
        Workplace w;
        auto s = w.open(Clock2024);
        Database& db = s->db();
        db.exec(u"INSERT INTO VevoR (Numba, Familie, Ulitca, kvartal, Dom, kvartira, Telef, Numdog, Dolg, DatPod) VALUES "
                "(1, 'Должник', 'Ленина', '2', '5', '007', '0123', '01', -415.5, '2020-01-01'),"
                "(2, 'Аккуратный', 'Ленина', '2', '6', '1', '', '02', 0, '2020-01-01'),"
                "(3, 'Бездомный', 'Ленина', NULL, NULL, '3', NULL, '03', 20, '2020-01-01')"_s);
        book(db, 1, {u"C 2024 Январь 150 10 5"_s, u"P 2024 Январь 100 0 0"_s,     // -50 -10 -5
                     u"C 2024 Февраль 150,5 0 0"_s,                              // -150.5
                     u"P 2024 Март 200 0 0"_s,                                   // overpaid, not counted
                     u"C 2023 Декабрь 200 0 0"_s});                              // -200
        book(db, 2, {u"C 2024 Январь 150 10 5"_s, u"P 2024 Январь 150 10 5"_s,
                     u"C 2024 Февраль 150 0 0"_s, u"P 2024 Февраль 100 0 0"_s, u"P 2024 Февраль 50 0 0"_s});
        book(db, 3, {u"P 2024 Январь 20 0 0"_s});
        Debts::display(*s, 2); // the window's breakdown of another client
        const int before = workTableRows(*s);

        const QString path = w.path() + u"/debts.xlsx"_s;
        ClientFilter byName;
        byName.sortBy(ClientFilter::NameOrder, false);
        const ExportReport report = DebtSheetExport::write(
            *s, ClientSheetExport::clientList(db, byName, Clock2024.today()), DebtSheetExport::title(), path,
            Progress::none());
        QCOMPARE(report.rows, 3);
        QCOMPARE(workTableRows(*s), before);

        const auto csv = readCsv(convertWithLibreOffice(path, CsvFilter, w.path() + u"/csv"_s));
        QCOMPARE(csv.size(), 6);
        QCOMPARE(csv[0][0], u"Клиенты с задолженностью"_s);
        QCOMPARE(csv[1].mid(14, 4), (QStringList{u"Баланс"_s, u"Абонентская плата"_s, u"Дополнительная плата"_s, u"Пеня"_s}));
        const struct {
            int row;
            QString surname, block, house, flat, phone, owed;
        } expected[] = {{2, u"Аккуратный"_s, u"2"_s, u"6"_s, u"1"_s, {}, u"0.00|0.00|0.00"_s},
                        {3, u"Бездомный"_s, {}, {}, u"3"_s, {}, u"0.00|0.00|0.00"_s},
                        {4, u"Должник"_s, u"2"_s, u"5"_s, u"007"_s, u"0123"_s, u"-400.50|-10.00|-5.00"_s}};
        for (const auto& e : expected) {
            const QStringList& r = csv[e.row];
            QCOMPARE(r[0], e.surname);
            QCOMPARE(r.mid(5, 4), (QStringList{e.block, e.house, e.flat, e.phone}));
            QCOMPARE(r.mid(15, 3).join(u'|'), e.owed);
        }
        QCOMPARE(csv[4][9], u"01.01.2020"_s);
        QCOMPARE(csv[5].mid(0, 3), (QStringList{u"ИТОГО:"_s, u"Записей:"_s, u"3"_s}));
        QCOMPARE(csv[5].mid(14, 4), (QStringList{u"-395.50"_s, u"-400.50"_s, u"-10.00"_s, u"-5.00"_s}));
    }

    // One row per payment with its own client's fields; the totals count O and sum P, T, U, V.
    void paymentSheet()
    {
        Workplace w;
        auto s = w.open(Clock2024);
        Database& db = s->db();
        db.exec(u"INSERT INTO VevoR (Numba, Familie, kvartal, Varopl, Dolg) VALUES (1, 'Плательщик', '007', 2, 10.5),"
                " (2, 'Другой', '1', 1, 0)"_s);
        book(db, 1, {u"P 2024 Январь 100,25 10 0"_s, u"P 2024 Февраль 100 0 1,5"_s});
        book(db, 2, {u"P 2024 Январь 999 0 0"_s});
        const QString path = w.path() + u"/pay.csv"_s;
        const ExportReport report = PaymentSheetExport::write(*s, PaymentSheetExport::ofClient(1),
                                                              PaymentSheetExport::titleOfClient(1), path, Progress::none());
        QCOMPARE(report.rows, 2);
        const auto csv = readCsv(path);
        QCOMPARE(csv.size(), 5);
        QCOMPARE(csv[1][16], u"Год"_s);
        QCOMPARE(csv[2].mid(0, 1) + csv[2].mid(5, 1) + csv[2].mid(14, 12),
                 (QStringList{u"Плательщик"_s, u"007"_s, u"2"_s, u"10,50"_s, u"2024"_s, u"Февраль"_s, u"05.02.2024"_s,
                              u"100,00"_s, u"0,00"_s, u"1,50"_s, QString(), u"касса"_s, u"Оператор"_s, u"05.02.2024"_s}));
        QCOMPARE(csv[3][17], u"Январь"_s);
        const QStringList totals = csv[4];
        QCOMPARE(totals.mid(0, 3), (QStringList{u"ИТОГО:"_s, u"Записей:"_s, u"2"_s}));
        QCOMPARE(totals[15], u"21,00"_s);
        QCOMPARE(totals.mid(19, 3), (QStringList{u"200,25"_s, u"10,00"_s, u"1,50"_s}));
    }
};

QTEST_GUILESS_MAIN(TestDebtExport)
#include "tst_debtexport.moc"
