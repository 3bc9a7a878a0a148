// Receipts, PD-4 forms, cash orders, checks and block lists: what they show and what printing
// them records, on a real database, read back from the PDF.
#include "documenttest.h"

#include "common/errors.h"
#include "common/progress.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/paymentqr.h"
#include "documents/receipts.h"
#include "documents/templates.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QFile>
#include <QSet>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using Receipts::Form;
using Receipts::Source;

namespace {
// Every Office session runs on this clock, so December 2012 is the current month.
const FixedClock December2012(QDateTime(QDate(2012, 12, 20), QTime(10, 0)));

// Each test gets a fresh workplace and database with tariff 1 at 300, client 1 on Ленина 5 with
// block and flat "0", the payee's bank details and currency in the ini, and the shipped templates.
struct Office {
    Workplace place;
    std::unique_ptr<DatabaseSession> session;
    SettingsFile ini;

    // place is declared before ini, so it already exists when ini's initializer calls
    // place.home().
    Office() : ini(place.home() + u"Tarvena.ini"_s)
    {
        session = place.open(December2012);
        Database& db = session->db();
        db.exec(u"INSERT INTO tarif (Num, abplata, shi) VALUES (1, 300, 'Базовый')"_s);
        addClient(1, u"Иванов"_s, u"Ленина"_s, u"5"_s, u"0"_s, u"0"_s);
        ini.set(DocKeys::PayeeInn, u"7701234567"_s);
        ini.set(DocKeys::PayeeAccount, u"40702810900000001234"_s);
        ini.set(DocKeys::CorrespondentAccount, u"30101810400000000225"_s);
        ini.set(DocKeys::Bic, u"044525225"_s);
        // The quote and the '|' in the payee name test how the QR code copes with its field
        // separator.
        ini.set(DocKeys::PayeeName, u"ООО \"Кабель | Сеть\""_s);
        ini.set(DocKeys::PayeeBank, u"Беттабанк"_s);
        ini.set(DocKeys::WriteLastPayment, false);
        IniFile(place.home() + u"Tarvena.ini"_s).writeString(u"Nastr"_s, u"valuta"_s, u"руб."_s);
        // Printing needs the shipped templates in the workplace home.
        Templates::ensureShipped(place.home());
    }

    // Adds a connected client (pod 1) with contract number "Д-n" and Dolg 0.
    void addClient(int n, const QString& surname, const QString& street, const QString& house, const QString& block,
                   const QString& flat)
    {
        session->db().exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Numdog, "
                           "Varopl, pod, Dolg) VALUES (?, ?, 'Иван', 'Иванович', ?, ?, ?, ?, ?, 1, 1, 0)"_s,
                           {n, surname, street, house, block, flat, u"Д-%1"_s.arg(n)});
    }
    // The purpose defaults to a single space.
    void charge(int client, int year, const QString& month, double base, double extra = 0, double penalty = 0,
                const QString& purpose = u" "_s)
    {
        session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                           {client, year, month, base, extra, penalty, purpose});
    }
    // Records a payment dated 1 December 2012 and returns the largest cluch as its key. A null
    // document string stores NumPl as NULL, which lets a number be assigned when the receipt is
    // printed.
    qint64 pay(int client, int year, const QString& month, double base, const QString& document = {})
    {
        session->db().exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat, NumPl) "
                           "VALUES (?, ?, ?, ?, 0, 0, '2012-12-01', ?)"_s,
                           {client, year, month, base, document.isNull() ? QVariant() : QVariant(document)});
        return session->db().scalar(u"SELECT max(cluch) FROM Oplata"_s).toLongLong();
    }
    QString pdf() const { return place.path() + u"/out.pdf"_s; }
    // Prints to PDF and gives its text.
    QString issue(Receipts::ReceiptJob& job)
    {
        Issuing::toPdf(*session, job, pdf(), Progress::none());
        return DocumentTest::pdfText(pdf());
    }
    // Builds a single-client job and prints it. A TarvenaError becomes a test failure carrying its
    // message, and an empty text is returned instead of letting the error escape.
    QString print(int client, const Receipts::Request& r)
    {
        try {
            auto job = Receipts::single(*session, client, r);
            return issue(*job);
        } catch (const TarvenaError& e) {
            QTest::qFail(qPrintable(e.message()), __FILE__, __LINE__);
            return {};
        }
    }
    // Each row becomes "Numpp №nomerpp year month base/extra/penalty", with the amounts in display
    // format and in kluch order.
    QStringList plateg()
    {
        QStringList out;
        QSqlQuery q = session->db().query(
            u"SELECT Numpp, nomerpp, godpp, mespp, ospp, dopp, penipp FROM plateg ORDER BY kluch"_s);
        while (q.next())
            out << u"%1 №%2 %3 %4 %5/%6/%7"_s.arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt())
                       .arg(q.value(3).toString(), Money::fromDb(q.value(4)).toDisplay(),
                            Money::fromDb(q.value(5)).toDisplay(), Money::fromDb(q.value(6)).toDisplay());
        return out;
    }
    QString numpl(qint64 key)
    {
        return session->db().scalar(u"SELECT NumPl FROM Oplata WHERE cluch = ?"_s, {key}).toString();
    }
    int counter(int year) { return DocumentCounter::next(session->db(), year); }
};

// The defaults are a receipt form, an empty period and the penalty shown.
Receipts::Request request(Source source, Form form = Form::Receipt, Period period = {})
{
    Receipts::Request r;
    r.source = source;
    r.form = form;
    r.period = period;
    r.penaltyShown = true;
    return r;
}

// Returns the Refusal message, or an empty string if f returns normally. Other exceptions pass
// through.
QString refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Refusal& e) {
        return e.message();
    }
    return {};
}

// pdftoppm renders the first page at 300 dpi as page*.png. zbarimg --raw then prints each decoded
// code on a line of its own. If there is no image, the result is empty. Each tool may take up to
// 60 s.
QString decodeQr(const QString& pdf, const QString& folder)
{
    QProcess render;
    render.start(u"pdftoppm"_s, {u"-r"_s, u"300"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, pdf, folder + u"/page"_s});
    render.waitForFinished(60000);
    QDir dir(folder);
    const QStringList pngs = dir.entryList({u"page*.png"_s});
    if (pngs.isEmpty())
        return {};
    QProcess zbar;
    zbar.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, dir.filePath(pngs.first())});
    zbar.waitForFinished(60000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}
} // namespace

class TestReceipts : public QObject {
    Q_OBJECT
private slots:
    void bookkeeping_data();
    void bookkeeping();
    void bookkeepingOfBlockList();
    void amounts_data();
    void amounts();
    void pd4Checks_data();
    void pd4Checks();
    void qrCode();
    void runSkipsAndCancels();
};

void TestReceipts::bookkeeping_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");       // the number on the document
    QTest::addColumn<QStringList>("plateg");
    QTest::addColumn<QString>("numpl");       // NumPl of the payment afterwards
    QTest::addColumn<int>("counter2012");
    QTest::addColumn<int>("counter2013");
    // A payment without a number takes 15 from the counter and keeps it as NumPl. A payment that
    // already has one shows it and leaves the counter at 15.
    QTest::newRow("payment without number") << u"payment"_s << u"15"_s << QStringList() << u"15"_s << 16 << 40;
    QTest::newRow("payment numbered 7") << u"payment7"_s << u"7"_s << QStringList() << u"7"_s << 15 << 40;
    QTest::newRow("payment numbered А-12") << u"paymentA"_s << u"А-12"_s << QStringList() << u"А-12"_s << 15 << 40;
    QTest::newRow("check from payment") << u"check"_s << u"15"_s << QStringList() << u"15"_s << 16 << 40;
    // A charge receipt books one plateg row numbered 15 with its base, extra and penalty, and the
    // counter moves to 16.
    QTest::newRow("charge") << u"charge"_s << u"15"_s << QStringList{u"1 №15 2012 Ноябрь 300,00/20,00/5,00"_s}
                            << QString() << 16 << 40;
    // A cash order takes a number but writes no plateg row.
    QTest::newRow("cash order from charge") << u"order"_s << u"15"_s << QStringList() << QString() << 16 << 40;
    // The whole debt uses a single number for all three charged months, one row per month.
    QTest::newRow("whole debt of 3 months")
        << u"debt"_s << u"15"_s
        << QStringList{u"1 №15 2012 Сентябрь 300,00/0,00/0,00"_s, u"1 №15 2012 Октябрь 300,00/0,00/0,00"_s,
                       u"1 №15 2012 Ноябрь 300,00/20,00/5,00"_s}
        << QString() << 16 << 40;
    QTest::newRow("balance") << u"balance"_s << u"15"_s << QStringList() << QString() << 16 << 40;
    // A blank shows no number and moves no counter.
    QTest::newRow("blank") << u"blank"_s << QString() << QStringList() << QString() << 15 << 40;
    // A month of 2013 takes the 2013 counter, 40, and advances only that one.
    QTest::newRow("arbitrary month of another year")
        << u"arbitrary"_s << u"40"_s << QStringList{u"1 №40 2013 Февраль 300,00/0,00/0,00"_s} << QString() << 15 << 41;
}

void TestReceipts::bookkeeping()
{
    QFETCH(QString, what);
    QFETCH(QString, shown);
    QFETCH(QStringList, plateg);
    QFETCH(QString, numpl);
    QFETCH(int, counter2012);
    QFETCH(int, counter2013);
    Office o;
    DocumentCounter::set(o.session->db(), 2012, 15);
    DocumentCounter::set(o.session->db(), 2013, 40);
    o.charge(1, 2012, u"Сентябрь"_s, 300);
    o.charge(1, 2012, u"Октябрь"_s, 300);
    o.charge(1, 2012, u"Ноябрь"_s, 300, 20, 5);
    // Dolg is the sum of the charges: 300 + 300 + 320 + 5 = 925, owed.
    o.session->db().exec(u"UPDATE VevoR SET Dolg = -925 WHERE Numba = 1"_s);
    qint64 payment = 0;
    Receipts::Request r;
    if (what.startsWith(u"payment") || what == u"check") {
        // The payment is for December, after the three charged months.
        payment = o.pay(1, 2012, u"Декабрь"_s, 300, what == u"payment7" ? u"7"_s : what == u"paymentA" ? u"А-12"_s : QString());
        r = request(Source::Payment, what == u"check" ? Form::Check : Form::Receipt);
        r.payments = {payment};
    } else if (what == u"charge" || what == u"order") {
        r = request(Source::Charge, what == u"order" ? Form::CashOrder : Form::Receipt, {2012, 11});
    } else if (what == u"debt") {
        r = request(Source::Debt);
    } else if (what == u"balance") {
        r = request(Source::Balance);
    } else if (what == u"blank") {
        r = request(Source::Blank);
    } else {
        r = request(Source::Arbitrary, Form::Receipt, {2013, 2});
    }
    const QString text = o.print(1, r);
    // A blank shows no number, so nothing is searched for.
    if (!shown.isEmpty())
        QVERIFY2(text.contains(u"№ "_s + shown) || text.contains(u"№ "_s + shown), qPrintable(text));
    QCOMPARE(o.plateg(), plateg);
    // NumPl is checked only when the case made a payment.
    if (payment)
        QCOMPARE(o.numpl(payment), numpl);
    QCOMPARE(o.counter(2012), counter2012);
    QCOMPARE(o.counter(2013), counter2013);
}

void TestReceipts::bookkeepingOfBlockList()
{
    // Block 7 holds clients 1 to 4; client 1 is moved there below.
    Office o;
    DocumentCounter::set(o.session->db(), 2012, 15);
    o.addClient(2, u"Абрамов"_s, u"Мира"_s, u"1"_s, u"7"_s, u"3"_s);
    o.addClient(3, u"Борисов"_s, u"Мира"_s, u"1"_s, u"7"_s, u"4"_s);
    o.addClient(4, u"Веселов"_s, u"Мира"_s, u"1"_s, u"7"_s, u"5"_s);
    // Client 5's block is the quoted string itself. The block passed to blockList adds "' --" and
    // matches nobody, so the result is a zero-sum refusal, and no client of another block is
    // listed through the quote.
    o.addClient(5, u"Гусев"_s, u"Мира"_s, u"1"_s, u"1' or '1'='1"_s, u"6"_s);
    o.session->db().exec(u"UPDATE VevoR SET kvartal = '7' WHERE Numba = 1"_s);
    o.charge(1, 2012, u"Ноябрь"_s, 300);
    o.charge(2, 2012, u"Ноябрь"_s, 300, 10);
    o.charge(3, 2012, u"Ноябрь"_s, 100, 50);
    o.charge(4, 2012, u"Ноябрь"_s, 300);
    o.charge(5, 2012, u"Ноябрь"_s, 300);
    o.pay(3, 2012, u"Ноябрь"_s, 250); // base 100 − 250 stops at 0; the additional 50 is still owed
    o.pay(4, 2012, u"Ноябрь"_s, 300); // paid in full: no line
    // The block is a value, never part of the statement.
    QCOMPARE(refusal([&] { Receipts::blockList(*o.session, u"1' or '1'='1' --"_s, {2012, 11}, {}); }),
             u"Нет смысла печатать платежный документ с суммой \"0,00\"!"_s);
    auto job = Receipts::blockList(*o.session, u"7"_s, {2012, 11}, u"10.12.2012"_s);
    const QString text = o.issue(*job);
    QVERIFY2(text.contains(u"квартал 7"_s), qPrintable(text));
    // The rows follow surname order: Абрамов, Борисов, then Иванов. Веселов has nothing left to
    // pay and gets no row, and the others take consecutive numbers.
    QCOMPARE(o.plateg(), (QStringList{u"2 №15 2012 Ноябрь 300,00/10,00/0,00"_s, u"3 №16 2012 Ноябрь 0,00/50,00/0,00"_s,
                                      u"1 №17 2012 Ноябрь 300,00/0,00/0,00"_s}));
    QCOMPARE(o.counter(2012), 18);
}

void TestReceipts::amounts_data()
{
    // Each row names a setup, says whether the penalty is shown, lists texts that must and must
    // not appear, or gives the refusal expected instead.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("penaltyShown");
    QTest::addColumn<QStringList>("expected");  // texts the PDF must hold
    QTest::addColumn<QStringList>("absent");    // texts it must not
    QTest::addColumn<QString>("message");       // refusal instead
    QTest::newRow("300 less 100 paid") << u"paid100"_s << true << QStringList{u"200,00 руб."_s} << QStringList()
                                       << QString();
    QTest::newRow("350 paid") << u"paid350"_s << true << QStringList() << QStringList()
                              << u"Нет смысла печатать платежный документ с суммой \"0,00\"!"_s;
    // 300 + 30 extra + 5 penalty = 335 when the penalty is shown, and 330 when it is hidden.
    QTest::newRow("penalty shown") << u"penalty"_s << true << QStringList{u"335,00 руб."_s, u"Пеня"_s}
                                   << QStringList() << QString();
    QTest::newRow("penalty hidden") << u"penalty"_s << false << QStringList{u"330,00 руб."_s}
                                    << QStringList{u"335,00"_s, u"5,00 руб."_s} << QString();
    QTest::newRow("December deadline") << u"december"_s << true << QStringList{u"Оплатить до - 10.01.2013"_s, u".12. 2012"_s, u".01.2013"_s}
                                       << QStringList() << QString();
    QTest::newRow("block and flat 0") << u"paid100"_s << true << QStringList{u"ул. Ленина, д. 5"_s}
                                      << QStringList{u"к. 0"_s, u"кв. 0"_s} << QString();
    QTest::newRow("tariff written") << u"paid100"_s << true << QStringList{u"Тариф тек. месяц - 300,00 руб."_s}
                                    << QStringList() << QString();
    QTest::newRow("tariff not written") << u"notariff"_s << true << QStringList{u"200,00 руб."_s}
                                        << QStringList{u"Тариф тек. месяц"_s} << QString();
    QTest::newRow("name with markup") << u"markup"_s << true << QStringList{u"<b>O'Hara & [sum]"_s}
                                      << QStringList() << QString();
    QTest::newRow("client without street") << u"nostreet"_s << true << QStringList() << QStringList()
                                           << u"В записи клиента отсутствуют необходимые данные, исправьте запись клиента."_s;
}

void TestReceipts::amounts()
{
    QFETCH(QString, setup);
    QFETCH(bool, penaltyShown);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    QFETCH(QString, message);
    Office o;
    Period period{2012, 11};
    // Every case charges November 300. Only the penalty case adds 30 extra and 5 penalty.
    o.charge(1, 2012, u"Ноябрь"_s, 300, setup == u"penalty"_s ? 30 : 0, setup == u"penalty"_s ? 5 : 0);
    if (setup == u"paid100" || setup == u"notariff" || setup == u"markup")
        o.pay(1, 2012, u"Ноябрь"_s, 100);
    // Paying 350 against 300 leaves nothing to pay rather than a negative sum, so the receipt is
    // refused.
    if (setup == u"paid350")
        o.pay(1, 2012, u"Ноябрь"_s, 350);
    if (setup == u"notariff")
        o.ini.set(DocKeys::WriteTariff, false);
    if (setup == u"markup")
        o.session->db().exec(u"UPDATE VevoR SET Familie = '<b>O''Hara & [sum]' WHERE Numba = 1"_s);
    if (setup == u"nostreet")
        o.session->db().exec(u"UPDATE VevoR SET Ulitca = NULL WHERE Numba = 1"_s);
    // A December 2012 charge moves the deadline into January 2013.
    if (setup == u"december") {
        period = {2012, 12};
        o.charge(1, 2012, u"Декабрь"_s, 300);
        o.ini.set(DocKeys::PrintDates, true);
        IniFile(o.place.home() + u"Tarvena.ini"_s).writeInt(u"Nastr"_s, u"SpinEdit4"_s, 10);
    }
    Receipts::Request r = request(Source::Charge, Form::Receipt, period);
    r.penaltyShown = penaltyShown;
    // A refused case must not book a plateg row either.
    if (!message.isEmpty()) {
        QCOMPARE(refusal([&] { Receipts::single(*o.session, 1, r); }), message);
        QVERIFY(o.plateg().isEmpty());
        return;
    }
    // Simplifying the text keeps line breaks from the PDF extraction from splitting the texts
    // being compared.
    const QString text = o.print(1, r).simplified();
    for (const QString& e : expected)
        QVERIFY2(text.contains(e), qPrintable(e + u"\n"_s + text));
    for (const QString& a : absent)
        QVERIFY2(!text.contains(a), qPrintable(a + u"\n"_s + text));
}

void TestReceipts::pd4Checks_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Each row writes one detail of the wrong length into the Report section and expects the
    // matching refusal. A 25-character account is accepted and only its first 20 characters are
    // used.
    QTest::newRow("INN of 9") << u"Edit4"_s << u"770123456"_s << u"ИНН должен состоять из 10 знаков."_s;
    QTest::newRow("BIC of 8") << u"Edit9"_s << u"04452522"_s << u"БИК должен состоять из 9 знаков."_s;
    QTest::newRow("account of 19") << u"Edit6"_s << u"4070281090000000123"_s
                                   << u"Рассчетный счет должен состоять из 20 знаков."_s;
    QTest::newRow("corr. account of 21") << u"Edit8"_s << u"301018104000000002251"_s
                                         << u"Кор. сч. должен состоять из 20 знаков."_s;
    QTest::newRow("account of 25: first 20") << u"Edit6"_s << u"4070281090000000123499999"_s << QString();
}

void TestReceipts::pd4Checks()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    Office o;
    DocumentCounter::set(o.session->db(), 2012, 15);
    o.charge(1, 2012, u"Ноябрь"_s, 300);
    IniFile(o.place.home() + u"Tarvena.ini"_s).writeString(u"Report"_s, key, value);
    const Receipts::Request r = request(Source::Charge, Form::Pd4, {2012, 11});
    if (!message.isEmpty()) {
        // The refused PD-4 leaves the counter at 15.
        QCOMPARE(refusal([&] { Receipts::single(*o.session, 1, r); }), message);
        QCOMPARE(o.counter(2012), 15);
        // The receipt prints, but without the QR code the bank would reject.
        const QString folder = o.place.path() + u"/qr"_s;
        QDir().mkpath(folder);
        o.print(1, request(Source::Charge, Form::Receipt, {2012, 11}));
        QCOMPARE(decodeQr(o.pdf(), folder), QString());
        return;
    }
    const QString text = o.print(1, r);
    QVERIFY2(text.contains(u"Форма № ПД-4"_s), qPrintable(text));
    // The five extra characters of the 25-character account are never printed.
    QVERIFY(!text.contains(u"99999"_s));
    // Every box of the details holds its character, in both halves.
    const IniFile ini(o.place.home() + u"Tarvena.ini"_s);
    for (const QString& k : {u"Edit4"_s, u"Edit6"_s, u"Edit8"_s, u"Edit9"_s}) {
        // The first 20 characters are split one by one and joined with spaces, as the form prints
        // one character per box. The result must appear exactly twice, once in each half.
        const QString boxes = ini.readString(u"Report"_s, k).left(20).split(QString(), Qt::SkipEmptyParts).join(u' ');
        QVERIFY2(!boxes.isEmpty() && text.simplified().count(boxes) == 2, qPrintable(k + u": "_s + boxes));
    }
    // A PD-4 from a charge books one plateg row.
    QCOMPARE(o.plateg().size(), 1);
}

void TestReceipts::qrCode()
{
    Office o;
    // 300 + 20 + 5 = 325 less the 100.5 paid leaves 224.50, and the code's Sum carries it in
    // kopecks as 22450.
    o.charge(1, 2012, u"Ноябрь"_s, 300, 20, 5, u"ремонт | кабеля"_s);
    o.pay(1, 2012, u"Ноябрь"_s, 100.5);
    const QString folder = o.place.path() + u"/qr"_s;
    // A plain receipt and a PD-4 must both carry the same code.
    for (Form form : {Form::Receipt, Form::Pd4}) {
        // The folder is cleared on each pass so decodeQr reads the new page, not one left from the
        // previous pass.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString text = o.print(1, request(Source::Charge, form, {2012, 11})).simplified();
        QVERIFY2(text.contains(u"224,50 руб."_s) || text.contains(u"224 руб. 50 коп."_s), qPrintable(text));
        // Both halves carry the code.
        const QStringList codes = decodeQr(o.pdf(), folder).split(u'\n');
        QCOMPARE(codes.size(), 2);
        QCOMPARE(codes.at(0), codes.at(1));
        // The '|' in the payee name and in the purpose becomes a space, since '|' separates the
        // code's fields. The purpose is "за Ноябрь 2012 года" followed by the charge's own text.
        QCOMPARE(codes.at(0).split(u'|'),
                 u"ST00012|Name=ООО \"Кабель   Сеть\"|PersonalAcc=40702810900000001234|BankName=Беттабанк|BIC=044525225"
                 "|CorrespAcc=30101810400000000225|Sum=22450|Purpose=за Ноябрь 2012 года ремонт   кабеля"
                 "|PayerAddress=ул. Ленина, д. 5|LastName=Иванов"_s.split(u'|'));
    }
    // A blank receipt's code has no sum.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    o.print(1, request(Source::Blank));
    // Only the first decoded code is checked.
    const QString blank = decodeQr(o.pdf(), folder).section(u'\n', 0, 0);
    QVERIFY2(blank.startsWith(u"ST00012|Name="_s) && !blank.contains(u"|Sum="_s), qPrintable(blank));
}

void TestReceipts::runSkipsAndCancels()
{
    Office o;
    DocumentCounter::set(o.session->db(), 2012, 15);
    for (int n = 2; n <= 6; ++n)
        o.addClient(n, u"Клиент%1"_s.arg(n), u"Мира"_s, u"1"_s, u""_s, QString::number(n));
    for (int n = 1; n <= 6; ++n)
        o.charge(n, 2012, u"Ноябрь"_s, 300);
    o.pay(2, 2012, u"Ноябрь"_s, 300);                                       // nothing to pay: skipped
    o.session->db().exec(u"UPDATE VevoR SET pod = 0 WHERE Numba = 3"_s);     // disconnected
    o.session->db().exec(u"UPDATE VevoR SET Ulitca = NULL WHERE Numba = 4"_s); // broken record: skipped
    // With this set, client 3 is left out alongside 2 and 4.
    o.ini.set(DocKeys::SkipDisconnected, true);

    class CancelAfter : public Progress {
    public:
        int after = 0;
        int seen = 0;
        QStringList texts;
        void setText(const QString& t) override { texts << t; }
        void setPosition(int) override { ++seen; }
        void setBarVisible(bool) override {}
        void setCancelVisible(bool) override {}
        // Once after positions have been reported, cancellation is requested. An after of 0 never
        // cancels.
        bool cancelRequested() const override { return after > 0 && seen >= after; }
    } progress;
    progress.after = 5; // cancelled after the fifth client: client 6 is not made
    const QList<int> clients{1, 2, 3, 4, 5, 6};
    // The run reports to progress, while toPdf below gets Progress::none.
    auto job = Receipts::run(*o.session, clients, request(Source::Charge, Form::Receipt, {2012, 11}), progress);
    Issuing::toPdf(*o.session, *job, o.pdf(), Progress::none());
    // Three of six clients handled gives the 50 % text.
    QVERIFY(progress.texts.contains(u"Обработано 50 % записей."_s));
    QCOMPARE(DocumentTest::pdfPages(o.pdf()), 2);
    // Only clients 1 and 5 are printed, on two pages, with consecutive numbers 15 and 16, so the
    // counter ends at 17.
    QCOMPARE(o.plateg(), (QStringList{u"1 №15 2012 Ноябрь 300,00/0,00/0,00"_s, u"5 №16 2012 Ноябрь 300,00/0,00/0,00"_s}));
    QCOMPARE(o.counter(2012), 17);
}

DOCUMENT_TEST_MAIN(TestReceipts)
#include "tst_receipts.moc"
