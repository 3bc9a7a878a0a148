// The whole-debt receipts and warning letters in Word files on a real database: the values of a
// receipt, who gets one, the batches of a run and their numbers, the counter reserved only when
// confirmed and never twice, the deadline across the year's end.
#include "common/errors.h"
#include "common/progress.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/templates.h"
#include "documents/worddocument.h"
#include "documents/wordletters.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// The clock every Office uses unless a test passes another; its date 20.05.2012 is what
// receiptValues expects as dash1, and the counter checks all read the year 2012.
const FixedClock May2012(QDateTime(QDate(2012, 5, 20), QTime(10, 0)));

// A fresh workplace with an open session, its ini file and the shipped templates, plus helpers
// that fill the client and charge tables directly with SQL.
struct Office {
    Workplace place;
    std::unique_ptr<DatabaseSession> session;
    SettingsFile ini;

    // The ini member is built from place.home() in the initializer list, which works only because
    // place is declared before ini; the session is opened in the body, before the currency is
    // written.
    explicit Office(const Clock& clock = May2012) : ini(place.home() + u"Tarvena.ini"_s)
    {
        session = place.open(clock);
        // The currency suffix "руб." is what every expected amount, such as "300,00 руб.", ends
        // with.
        IniFile(place.home() + u"Tarvena.ini"_s).writeString(u"Nastr"_s, u"valuta"_s, u"руб."_s);
        // The shipped templates are put in the home folder before any receipt or letter is
        // written.
        Templates::ensureShipped(place.home());
    }
    Database& db() { return session->db(); }
    // Inserts one client at Мира 7 and returns its row id, the number the WordLetters calls take;
    // a negative Dolg means money owed, so -300 makes a debtor. Block goes to kvartal, flat to
    // kvartira, contract to Numdog: receiptValues passes block "3", flat "0" and a null contract
    // and expects "ул. Мира, д. 7, к. 3" with no flat and "_____" for the contract.
    int client(const QString& surname, double balance = 0, const QString& block = u"0"_s, const QString& flat = u"12"_s,
               const QString& contract = u"Д-1"_s)
    {
        db().exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Numdog, Varopl, pod, Dolg, "
                  "DatPod) VALUES (?, 'Иван', 'Петрович', 'Мира', '7', ?, ?, ?, 1, 1, ?, '2010-01-01')"_s,
                  {surname, block, flat, contract, balance});
        // last_insert_rowid() on the same connection returns the rowid of the INSERT just done.
        return db().scalar(u"SELECT last_insert_rowid()"_s).toInt();
    }
    // Adds one charge of 2012 in the month named in Russian: base fee, additional fee, penalty and
    // additional purpose; the purpose defaults to a single space.
    void charge(int client, const QString& month, double base, double extra = 0, double penalty = 0,
                const QString& purpose = u" "_s)
    {
        db().exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (?, 2012, ?, ?, ?, ?, ?)"_s,
                  {client, month, base, extra, penalty, purpose});
    }
    // Makes n debtors named Должник0 to Должник(n-1), each owing 300 from a March charge, and
    // returns their numbers in insertion order.
    QList<int> debtors(int n)
    {
        QList<int> out;
        for (int i = 0; i < n; ++i) {
            out << client(u"Должник%1"_s.arg(i), -300);
            charge(out.last(), u"Март"_s, 300);
        }
        return out;
    }
};

// The numbers of the receipts of a file, in order (each receipt shows its number twice).
QList<int> numbersIn(const QString& path)
{
    // Text in Word XML can be split over several runs, so every tag is removed before matching and
    // the joined text still reads "Квитанция № 41".
    QString text = QString::fromUtf8(WordDocument::open(path).mainXml());
    text.remove(QRegularExpression(u"<[^>]+>"_s));
    QList<int> out;
    // Each receipt prints its number twice, so a file with receipts 11 and 12 gives {11, 11, 12,
    // 12}.
    static const QRegularExpression number(u"Квитанция № (\\d+)"_s);
    for (auto it = number.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

// Counts a word in the tag-stripped text of a file; batches counts one ИЗВЕЩЕНИЕ per receipt and
// one ПРЕДУПРЕЖДЕНИЕ per letter. QString::remove changes the text in place and returns it, so
// count runs on the stripped text.
int countIn(const QString& path, const QString& what)
{
    QString text = QString::fromUtf8(WordDocument::open(path).mainXml());
    return int(text.remove(QRegularExpression(u"<[^>]+>"_s)).count(what));
}

// A progress that counts each setPosition call as a step and asks to stop once `after` steps have
// been reported; text, bar and cancel button calls are ignored.
class Cancel : public Progress {
public:
    explicit Cancel(int after) : m_after(after) {}
    void setText(const QString&) override {}
    void setPosition(int) override { ++m_steps; }
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    // With after 0 the request is already made before any step; runSkipsAndStops uses 3, and its
    // stopped run keeps two receipts.
    bool cancelRequested() const override { return m_steps >= m_after; }

private:
    int m_after;
    int m_steps = 0;
};
} // namespace

class TestWordLetters : public QObject {
    Q_OBJECT
private slots:
    // Penalty shown or hidden: the penalty's value and the total follow; the purpose names every
    // owed month with its additional purpose; address and contract by their rules.
    void receiptValues_data()
    {
        QTest::addColumn<bool>("penaltyShown");
        QTest::addColumn<QString>("pen");
        QTest::addColumn<QString>("suma");
        // Charges of 300 base, 50 additional and 7.50 penalty: with the penalty shown the total is
        // 300 + 50 + 7.50 = 357,50.
        QTest::newRow("penalty shown") << true << u"7,50 руб."_s << u"357,50 руб."_s;
        // Hidden, the penalty field is empty and the total drops to 300 + 50 = 350,00.
        QTest::newRow("penalty hidden") << false << QString() << u"350,00 руб."_s;
    }
    void receiptValues()
    {
        QFETCH(bool, penaltyShown);
        QFETCH(QString, pen);
        QFETCH(QString, suma);
        Office o;
        o.ini.set(DocKeys::PayeeName, u"ООО \"Кабель\""_s);
        // -357.5 is the debt of the charges below less the paid March: 100 + 50 + 7.5 + 200.
        const int c = o.client(u"Сидоров"_s, -357.5, u"3"_s, u"0"_s, QString());
        o.charge(c, u"Январь"_s, 100, 50, 7.5, u"ремонт"_s);
        o.charge(c, u"Февраль"_s, 200);
        o.charge(c, u"Март"_s, 100); // paid in full below: not in the purpose
        // The March payment of 100 leaves nothing (Ostatok 0), so March is neither in za nor in
        // abpl: 100 + 200 = 300.
        o.db().exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat) VALUES (?, 2012, 'Март', 100, 0, 0, "
                    "'2012-03-05')"_s, {c});
        WordLetters::Options options;
        options.penaltyShown = penaltyShown;
        // The deadline passed here comes back as opdo.
        const auto r = WordLetters::receiptValues(*o.session, c, u"11.06.2012"_s, options);
        QVERIFY(r.owes && r.payable);
        // The purpose lists owed months in order with year and additional purpose, each followed
        // by ", ", the last one included; dash1 is the clock's date.
        const QHash<QString, QString> expected{
            {u"za"_s, u"Январь 2012 ремонт, Февраль 2012, "_s}, {u"abpl"_s, u"300,00 руб."_s}, {u"dpl"_s, u"50,00 руб."_s},
            {u"pen"_s, pen}, {u"suma"_s, suma}, {u"suma1"_s, suma}, {u"nd"_s, u"_____"_s}, {u"nd1"_s, u"_____"_s},
            {u"adres"_s, u"ул. Мира, д. 7, к. 3"_s}, {u"abon1"_s, u"Сидоров Иван Петрович"_s},
            {u"opdo"_s, u"11.06.2012"_s}, {u"dash1"_s, u"20.05.2012"_s}, {u"ooo1"_s, u"ООО \"Кабель\""_s},
            {u"bik"_s, u"0000000000"_s}};
        // Only these keys are compared; other values of the receipt are not checked here.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QCOMPARE(r.values.value(it.key()), it.value());
        // Either the payment's date or its amount in popl passes; the exact wording is not pinned.
        QVERIFY(r.values.value(u"popl"_s).contains(u"05.03.2012"_s) || r.values.value(u"popl"_s).contains(u"100"_s));
    }

    // Nothing owed: both single commands say so and nothing is written or numbered; only a hidden
    // penalty owed: the receipt is not kept and its number stays free.
    void refusesWithoutDebt_data()
    {
        QTest::addColumn<double>("penalty");
        QTest::addColumn<QString>("receiptMessage");
        // No charges at all: both the receipt and the warning give noDebtMessage.
        QTest::newRow("no debt") << 0.0 << WordLetters::noDebtMessage();
        // A penalty of 12 with the penalty hidden: the receipt gives noPayableMessage, while the
        // warning still gives noDebtMessage.
        QTest::newRow("hidden penalty only") << 12.0 << WordLetters::noPayableMessage();
    }
    void refusesWithoutDebt()
    {
        QFETCH(double, penalty);
        QFETCH(QString, receiptMessage);
        Office o;
        const int c = o.client(u"Чистый"_s, 0);
        if (penalty > 0)
            o.charge(c, u"Январь"_s, 0, 0, penalty);
        // The counter starts at 7 so any reservation would show as a moved counter below.
        DocumentCounter::set(o.db(), 2012, 7);
        WordLetters::Options hidden;
        hidden.penaltyShown = false;
        for (const bool receipt : {true, false}) {
            try {
                // The warning takes no options, so the hidden penalty concerns only the receipt.
                receipt ? WordLetters::receipt(*o.session, c, hidden) : WordLetters::warning(*o.session, c);
                QFAIL("made a document");
            } catch (const Refusal& e) {
                QCOMPARE(e.message(), receipt ? receiptMessage : WordLetters::noDebtMessage());
            }
        }
        // Still 7: a refusal reserves no number.
        QCOMPARE(DocumentCounter::next(o.db(), 2012), 7);
        QVERIFY(QDir(WordLetters::saveFolder(o.place.home())).entryList(QDir::Files).isEmpty());
    }

    // One receipt: numbered from the counter, which passes it; LibreOffice shows name and amounts.
    void singleReceipt()
    {
        Office o;
        // The "&" in the surname must come back as "&" in LibreOffice's text of the Word file.
        const int c = o.client(u"Орлов & Ко"_s, -300);
        o.charge(c, u"Март"_s, 300);
        // The counter at 41: the receipt takes 41 and the counter passes to 42.
        DocumentCounter::set(o.db(), 2012, 41);
        const WordLetters::Saved saved = WordLetters::receipt(*o.session, c);
        QCOMPARE(saved.number, 41);
        // A single receipt is saved as save/izveshenie_<client number>.docx, unlike the numbered
        // files of a run.
        QCOMPARE(saved.path, o.place.home() + u"save/izveshenie_%1.docx"_s.arg(c));
        QCOMPARE(DocumentCounter::next(o.db(), 2012), 42);
        // No bookmark may remain in the finished document.
        QVERIFY(WordDocument::open(saved.path).bookmarks().isEmpty());
        QTemporaryDir out;
        const QString txt = convertWithLibreOffice(saved.path, u"txt:Text"_s, out.path());
        const QString text = QString::fromUtf8(readFile(txt));
        QVERIFY2(text.contains(u"Орлов & Ко Иван Петрович"_s), qPrintable(text));
        QVERIFY(text.contains(u"Квитанция № 41"_s));
        // The receipt has two halves, each with its own total line.
        QCOMPARE(text.count(u"Итого к оплате: 300,00 руб."_s), 2); // both halves
        QVERIFY(text.contains(u"Абонентская плата: 300,00 руб."_s));
        QVERIFY(text.contains(u"Март 2012, "_s));
    }

    // Runs: files of 101 receipts / 301 letters, the receipts numbered F… in list order; the
    // counter moves only on reserve().
    void batches_data()
    {
        QTest::addColumn<bool>("receipts");
        QTest::addColumn<int>("clients");
        QTest::addColumn<QList<int>>("perFile");
        // 250 receipts at 101 per file: 101 + 101 + 48.
        QTest::newRow("250 receipts") << true << 250 << QList<int>{101, 101, 48};
        // 302 letters at 301 per file: 301 + 1.
        QTest::newRow("302 warnings") << false << 302 << QList<int>{301, 1};
    }
    void batches()
    {
        QFETCH(bool, receipts);
        QFETCH(int, clients);
        QFETCH(QList<int>, perFile);
        Office o;
        QList<int> list = o.debtors(clients);
        // A client with a positive balance of 50 and no charges, put at position 5; both runs pass
        // it over, so count stays the number of debtors.
        list.insert(5, o.client(u"Без долга"_s, 50)); // passed over by both
        DocumentCounter::set(o.db(), 2012, 500);
        QStringList files;
        if (receipts) {
            // Starts at index 0 of the list, with the deadline string given for every receipt.
            WordLetters::ReceiptRun run(*o.session, list, 0, u"11.06.2012"_s);
            run.write(Progress::none());
            QCOMPARE(run.count(), clients);
            QCOMPARE(run.firstNumber(), 500);
            // 500 + 250 - 1 = 749, the last number the closing question names.
            QCOMPARE(run.lastNumber(), 500 + clients - 1);
            QVERIFY(run.closingQuestion().startsWith(u"Были выведены квитанции с номера 500 по номер 749. В количестве 250. "_s));
            // write() numbers the receipts from the counter but leaves it at 500; only reserve()
            // moves it to 750.
            QCOMPARE(DocumentCounter::next(o.db(), 2012), 500);
            run.reserve();
            QCOMPARE(DocumentCounter::next(o.db(), 2012), 750);
            files = run.files();
        } else {
            // Warning letters carry no number, so the counter stays at 500.
            const WordLetters::WarningRun run = WordLetters::warnings(*o.session, list, Progress::none());
            QCOMPARE(run.count, clients);
            files = run.files;
            QCOMPARE(DocumentCounter::next(o.db(), 2012), 500);
        }
        QCOMPARE(files.size(), perFile.size());
        QList<int> numbers;
        for (int i = 0; i < files.size(); ++i) {
            // Run files are numbered from 1: kvitancii1.docx, kvitancii2.docx and so on, or
            // izveshenie1.docx for letters.
            QCOMPARE(files[i], o.place.home() + (receipts ? u"save/kvitancii%1.docx"_s : u"save/izveshenie%1.docx"_s).arg(i + 1));
            QCOMPARE(countIn(files[i], receipts ? u"ИЗВЕЩЕНИЕ"_s : u"ПРЕДУПРЕЖДЕНИЕ"_s), perFile[i]);
            numbers += numbersIn(files[i]);
        }
        if (receipts) {
            // Each receipt twice, in list order: 500, 500, 501, 501 up to 749, 749.
            QCOMPARE(numbers.size(), 2 * clients);
            for (int i = 0; i < clients; ++i)
                QVERIFY(numbers[2 * i] == 500 + i && numbers[2 * i + 1] == 500 + i);
        }
    }

    // A run passes over a client owing only a hidden penalty and goes on; a cancel keeps what was
    // made; starting from a later client leaves the earlier ones out.
    void runSkipsAndStops()
    {
        Office o;
        const QList<int> debtors = o.debtors(6);
        // Owes only a penalty of 10, which leaves nothing payable once the penalty is hidden.
        const int penaltyOnly = o.client(u"Пеня"_s, -10);
        o.charge(penaltyOnly, u"Январь"_s, 0, 0, 10);
        QList<int> list = debtors;
        list.insert(2, penaltyOnly);
        WordLetters::Options hidden;
        hidden.penaltyShown = false;
        // Starting at index 1 of seven entries leaves the first debtor out and passes over the
        // penalty-only client at index 2: 7 - 1 - 1 = 5 receipts; the deadline string is taken as
        // given.
        WordLetters::ReceiptRun whole(*o.session, list, 1, u"x"_s, hidden);
        whole.write(Progress::none());
        QCOMPARE(whole.count(), 5);
        // Stopped through the progress: two receipts kept, numbered 1 and 2 because this
        // database's counter was never set.
        Cancel cancel(3);
        WordLetters::ReceiptRun stopped(*o.session, list, 0, u"x"_s, hidden);
        stopped.write(cancel);
        QVERIFY(stopped.cancelled());
        QCOMPARE(stopped.count(), 2);
        QCOMPARE(numbersIn(stopped.files().value(0)), (QList<int>{1, 1, 2, 2}));
    }

    // Another desk numbered a receipt while the run waited for its question: the run's files are
    // written again from the next free number and the counter passes them.
    void reserveAfterAnotherDesk()
    {
        Office o;
        const QList<int> list = o.debtors(3);
        DocumentCounter::set(o.db(), 2012, 10);
        WordLetters::ReceiptRun run(*o.session, list, 0, u"11.06.2012"_s);
        run.write(Progress::none());
        // A second session on the same workplace stands for another desk; its single receipt takes
        // 10 while the run holds 10 to 12 unreserved.
        auto other = o.place.open(May2012);
        QCOMPARE(WordLetters::receipt(*other, list.first()).number, 10);
        // reserve() finds 10 taken, writes the files again from 11 to 13 and moves the counter to
        // 14.
        run.reserve();
        QCOMPARE(run.firstNumber(), 11);
        QCOMPARE(numbersIn(run.files().value(0)), (QList<int>{11, 11, 12, 12, 13, 13}));
        QCOMPARE(DocumentCounter::next(o.db(), 2012), 14);
    }

    void deadline_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("workingYear");
        QTest::addColumn<QString>("deadline");
        // The 11th of the month after today: May gives 11.06.2012.
        QTest::newRow("May") << QDate(2012, 5, 20) << 2012 << u"11.06.2012"_s;
        // December rolls into January of the next year.
        QTest::newRow("December") << QDate(2012, 12, 20) << 2012 << u"11.01.2013"_s;
        // In December 2012 with the working year 2011 the year follows the working year, not
        // today: 11.01.2012.
        QTest::newRow("December, working year behind") << QDate(2012, 12, 1) << 2011 << u"11.01.2012"_s;
        // The last day of November still gives 11 December of the same year.
        QTest::newRow("November") << QDate(2012, 11, 30) << 2012 << u"11.12.2012"_s;
    }
    void deadline()
    {
        QFETCH(QDate, today);
        QFETCH(int, workingYear);
        QFETCH(QString, deadline);
        const FixedClock clock(QDateTime(today, QTime(9, 0)));
        Office o(clock);
        QCOMPARE(WordLetters::proposedDeadline(*o.session, workingYear), deadline);
    }

    // A save folder that cannot be made: a clear message, no number used.
    void unwritableFolder()
    {
        Office o;
        const int c = o.client(u"Орлов"_s, -300);
        o.charge(c, u"Март"_s, 300);
        // A plain file named save blocks making the save folder.
        writeFile(o.place.home() + u"save"_s, "a file where the folder should be");
        try {
            WordLetters::receipt(*o.session, c);
            QFAIL("written");
        } catch (const Refusal& e) {
            QVERIFY2(e.message().startsWith(u"Не удалось записать файл"_s), qPrintable(e.message()));
        }
        // 1 is the first number of a counter never used, so nothing was reserved.
        QCOMPARE(DocumentCounter::next(o.db(), 2012), 1);
    }
};

QTEST_GUILESS_MAIN(TestWordLetters)
#include "tst_wordletters.moc"
