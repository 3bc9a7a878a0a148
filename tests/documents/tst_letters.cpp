// The letters and forms on a real database: who gets a warning, what each paper says, the block
// list with the block bound and the threshold checked, the debtors run, the contract and the
// applications from their settings and files, the client card and the expense order.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/documentkeys.h"
#include "documents/expenses.h"
#include "documents/letters.h"
#include "queries/customfields.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Inserts a client with fixed first name, patronymic, town, street, house, contract number 15 and
// note. The balance text is converted to a double for Dolg, and connected goes into pod. The new
// key comes from last_insert_rowid on the same connection.
int addClient(Database& db, const QString& surname, const QString& balance, const QString& block = QString(),
              const QString& flat = QString(), int connected = 1)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Gorod, Ulitca, Dom, kvartal, kvartira, Varopl, DatPod, Dolg, pod, "
            "Numdog, Prim) VALUES (?, 'Пётр', 'Ильич', 'Южный', 'Мира', '7', ?, ?, 1, '2010-01-01', ?, ?, '15', 'паспорт 1234')"_s,
            {surname, block, flat, balance.toDouble(), connected});
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

// Stops the run after the given number of steps.
class CancelAfter : public Progress {
public:
    // Every setPosition counts m_left down, and cancelRequested turns true once steps positions
    // have been reported. With 1 step, the run stops after its first client.
    explicit CancelAfter(int steps) : m_left(steps) {}
    // Keeps every status text so tests can check the percentage shown.
    void setText(const QString& text) override { texts << text; }
    void setPosition(int) override { --m_left; }
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return m_left <= 0; }
    QStringList texts;

private:
    int m_left;
};

// Gives each sheet's fio value in the order the sheets were made.
QStringList names(const QList<LetterSheet>& sheets)
{
    QStringList out;
    for (const LetterSheet& s : sheets)
        out << s.values.value(u"fio"_s);
    return out;
}

} // namespace

class TestLetters : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void warningOnlyBelowTheThreshold_data();
    void warningOnlyBelowTheThreshold();
    void warningAddressAndAmount();
    void warningBreakdownWithCustomColumns();
    void blockListBindsBlockAndChecksThreshold_data();
    void blockListBindsBlockAndChecksThreshold();
    void debtorsRunSkipsAndStops();
    void contractOfClientAndBlank();
    void contractTextFileMissing();
    void applicationKinds();
    void cardListsRequests();
    void expenseOrderAmountInWords();

private:
    // Opens Tarvena.ini in the workplace home on each call. Tests write settings through it
    // between Letters calls, and the next call sees them.
    SettingsFile ini() { return SettingsFile(m_place->home() + u"Tarvena.ini"_s); }
    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    // Every letter date comes from this clock: 6 March 2012 shows as 06.03.2012.
    FixedClock m_clock{QDateTime(QDate(2012, 3, 6), QTime(11, 15))};
};

// Each test starts with a new workplace and a session on the fixed clock. It also writes three
// contract text files whose markup characters must come through unchanged.
void TestLetters::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    m_session->flags().journalToFile = false;
    ini().set(Keys::Currency, u"руб."_s);
    for (int i = 0; i < 3; ++i)
        writeFile(m_place->home() + DocKeys::ContractTextFiles[i], u"Текст %1 <b>&</b>"_s.arg(i + 1).toUtf8());
}

// The session goes before the workplace it was opened in.
void TestLetters::cleanup()
{
    m_session.reset();
    m_place.reset();
}

void TestLetters::warningOnlyBelowTheThreshold_data()
{
    // Each row gives the threshold text set in the ini, the client's balance and whether a warning
    // results. A letter is made only when the balance is below the threshold: -10 < 0 gives one, 0
    // < 0 and 40 < 0 do not, 50 < 100 gives one, -20 < -50 does not, and 150.25 < 150.5 shows
    // fractions are compared.
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<bool>("letter");
    QTest::newRow("debtor, threshold 0") << u"0"_s << u"-10"_s << true;
    QTest::newRow("overpaid, threshold 0") << u"0"_s << u"40"_s << false;
    QTest::newRow("settled, threshold 0") << u"0"_s << u"0"_s << false;
    QTest::newRow("overpaid below 100") << u"100"_s << u"50"_s << true;
    QTest::newRow("owes less than 50") << u"-50"_s << u"-20"_s << false;
    QTest::newRow("fraction kept") << u"150.5"_s << u"150.25"_s << true;
}

void TestLetters::warningOnlyBelowTheThreshold()
{
    QFETCH(QString, threshold);
    QFETCH(QString, balance);
    QFETCH(bool, letter);
    ini().set(DocKeys::WarningThreshold, threshold);
    const int client = addClient(m_session->db(), u"Петров"_s, balance);
    QCOMPARE(Letters::warning(*m_session, client).has_value(), letter);
}

void TestLetters::warningAddressAndAmount()
{
    const int client = addClient(m_session->db(), u"Петров"_s, u"-1234.5"_s);
    std::optional<LetterSheet> s = Letters::warning(*m_session, client);
    QVERIFY(s);
    QCOMPARE(s->templateName, Letters::WarningTemplate);
    // Block and flat captions stand even when empty.
    QCOMPARE(s->values.value(u"adres"_s), u" ул. Мира, д. 7, кор. , кв. "_s);
    // The amount is shown without its sign, with a comma and two decimals, followed by the
    // currency from the ini: a balance of -1234.5 becomes "1234,50 руб.".
    QCOMPARE(s->values.value(u"summa"_s), u"1234,50 руб."_s);
    QCOMPARE(s->values.value(u"fio"_s), u"Петров Пётр Ильич"_s);
    QCOMPARE(s->values.value(u"title"_s), u"Предупреждение о задолженности."_s);
    QCOMPARE(s->values.value(u"data"_s), u"06.03.2012"_s);
    QVERIFY(s->rows.isEmpty()); // no breakdown unless asked for

    // The town Южный fills the leading space of the address only when BranchInAddress is set.
    ini().set(DocKeys::BranchInAddress, true);
    ini().set(DocKeys::WarningSalutation, u"Дорогой друг!"_s);
    s = Letters::warning(*m_session, client);
    QCOMPARE(s->values.value(u"adres"_s), u"Южный ул. Мира, д. 7, кор. , кв. "_s);
    QCOMPARE(s->values.value(u"privet"_s), u"Дорогой друг!"_s);

    // A client deleted meanwhile.
    m_session->db().exec(u"DELETE FROM VevoR"_s);
    // With the client gone, warning refuses with the missing-data message instead of returning an
    // empty optional.
    try {
        Letters::warning(*m_session, client);
        QFAIL("a letter for a deleted client");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), u"В записи клиента отсутствуют необходимые данные, исправьте запись клиента."_s);
    }
}

void TestLetters::warningBreakdownWithCustomColumns()
{
    ScriptedPrompter p(Prompter::Answer::Yes);
    // The first field is money with the flag set and a caption; the second is a string without
    // either. Only the first gives a k column.
    CustomFields::add(*m_session, {u"Oplata"_s, u"Vznos"_s, u"money"_s, true, u"Взнос"_s}, p);
    CustomFields::add(*m_session, {u"Oplata"_s, u"Kod"_s, u"string"_s, false, {}}, p);
    Database& db = m_session->db();
    const int client = addClient(db, u"Петров"_s, u"-150"_s);
    // January charges 100 and is paid 70, so its Ost is 70 − 100 = −30. February charges 100 plus
    // 20 extra with nothing paid, giving Ost −100 and Dopt −20.
    db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2012, 'Январь', 100, 0, 0), "
            "(?, 2012, 'Февраль', 100, 20, 0)"_s,
            {client, client});
    db.exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (?, 2012, 'Январь', 70, 0, 0)"_s, {client});
    ini().set(DocKeys::WarningBreakdown, true);
    const std::optional<LetterSheet> s = Letters::warning(*m_session, client);
    QVERIFY(s);
    QCOMPARE(s->values.value(u"k1"_s), u"Взнос"_s); // only the summed money field
    QVERIFY(!s->values.contains(u"k2"_s));
    QCOMPARE(s->values.value(u"h_ost"_s), u"аб.плата"_s);
    QCOMPARE(s->rows.size(), 2);
    QCOMPARE(s->rows.at(0).value(u"mest"_s), u"Январь"_s);
    QCOMPARE(s->rows.at(0).value(u"Ost"_s), u"-30,00"_s);
    QCOMPARE(s->rows.at(1).value(u"Ost"_s), u"-100,00"_s);
    QCOMPARE(s->rows.at(1).value(u"Dopt"_s), u"-20,00"_s);
    // Each breakdown row carries an s1 entry for the custom column, even in a month without a
    // payment.
    QVERIFY(s->rows.at(1).contains(u"s1"_s));
}

void TestLetters::blockListBindsBlockAndChecksThreshold_data()
{
    // Block 3 holds Яшин at −300, Борисов at −20 and Андреев at −51; Власов sits in block 4 and
    // Гусев is in credit. At −50, only −51 and −300 are below the threshold. At 0, all three
    // debtors of block 3 are. The rows come out sorted by name, not in insertion order. The quoted
    // block matches no client and is not refused. A threshold with letters, a comma fraction or no
    // text at all is refused.
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QStringList>("listed"); // empty with refused
    QTest::addColumn<bool>("refused");
    QTest::newRow("owing more than 50") << u"3"_s << u"-50"_s << QStringList{u"Андреев Пётр Ильич"_s, u"Яшин Пётр Ильич"_s} << false;
    QTest::newRow("every debtor") << u"3"_s << u"0"_s
                                  << QStringList{u"Андреев Пётр Ильич"_s, u"Борисов Пётр Ильич"_s, u"Яшин Пётр Ильич"_s} << false;
    QTest::newRow("block injection") << u"1' or '1'='1"_s << u"0"_s << QStringList{} << false;
    QTest::newRow("letters") << u"3"_s << u"abc"_s << QStringList{} << true;
    QTest::newRow("kopecks") << u"3"_s << u"-50,5"_s << QStringList{} << true;
    QTest::newRow("empty") << u"3"_s << QString() << QStringList{} << true;
}

void TestLetters::blockListBindsBlockAndChecksThreshold()
{
    QFETCH(QString, block);
    QFETCH(QString, threshold);
    QFETCH(QStringList, listed);
    QFETCH(bool, refused);
    Database& db = m_session->db();
    addClient(db, u"Яшин"_s, u"-300"_s, u"3"_s, u"12"_s);
    addClient(db, u"Борисов"_s, u"-20"_s, u"3"_s);
    addClient(db, u"Андреев"_s, u"-51"_s, u"3"_s);
    addClient(db, u"Власов"_s, u"-500"_s, u"4"_s);
    addClient(db, u"Гусев"_s, u"10"_s, u"3"_s);
    try {
        const LetterSheet s = Letters::blockList(*m_session, block, threshold);
        QVERIFY(!refused);
        QStringList got;
        for (const auto& row : s.rows)
            got << row.value(u"fio"_s);
        QCOMPARE(got, listed);
        // The caption is "квартал " followed by the block exactly as it was given.
        QCOMPARE(s.values.value(u"kvartal"_s), u"квартал "_s + block);
        if (!listed.isEmpty()) {
            // The last row is Яшин, the only client with flat 12. The sum keeps its minus sign.
            QCOMPARE(s.rows.last().value(u"adres"_s), u"ул. Мира, д. 7, кв. 12"_s);
            QCOMPARE(s.rows.last().value(u"sum"_s), u"-300,00"_s); // as stored
        }
    } catch (const Refusal& e) {
        QVERIFY(refused);
        QCOMPARE(e.message(), u"Вы неправильно ввели сумму задолженности!"_s);
    }
}

void TestLetters::debtorsRunSkipsAndStops()
{
    Database& db = m_session->db();
    // Clients: −10; +5; −10 but disconnected (pod 0); −10.
    const QList<int> clients{addClient(db, u"Первый"_s, u"-10"_s), addClient(db, u"Второй"_s, u"5"_s),
                             addClient(db, u"Третий"_s, u"-10"_s, {}, {}, 0), addClient(db, u"Четвёртый"_s, u"-10"_s)};
    // With 0 and no skipping, the three negative balances give letters and the client in credit
    // does not.
    Letters::DebtorsRun all = Letters::debtors(*m_session, clients, 0, Progress::none());
    QCOMPARE(names(all.letters).size(), 3);
    QVERIFY(!all.cancelled);

    ini().set(DocKeys::SkipDisconnected, true);
    CancelAfter whole(100);
    // With 1 and SkipDisconnected set, only the fourth client gets a letter, and the disconnected
    // third is counted in skipped. Of 100 steps few are used, so the run ends and reports 100 %.
    Letters::DebtorsRun skipping = Letters::debtors(*m_session, clients, 1, whole);
    QCOMPARE(names(skipping.letters), (QStringList{u"Четвёртый Пётр Ильич"_s}));
    QCOMPARE(skipping.skipped, 1);
    QCOMPARE(whole.texts.last(), u"Обработано 100 % записей."_s);

    CancelAfter stop(1);
    // After the first of the four clients, one position has been reported, so the run stops there:
    // one letter, cancelled set, and a single text of 25 % (1 of 4).
    Letters::DebtorsRun cancelled = Letters::debtors(*m_session, clients, 0, stop);
    QVERIFY(cancelled.cancelled);
    QCOMPARE(names(cancelled.letters), (QStringList{u"Первый Пётр Ильич"_s}));
    QCOMPARE(stop.texts, (QStringList{u"Обработано 25 % записей."_s}));
}

void TestLetters::contractOfClientAndBlank()
{
    Database& db = m_session->db();
    const int client = addClient(db, u"Петров"_s, u"0"_s, u"0"_s, u"5"_s);
    ini().set(DocKeys::ContractFont, u"DejaVu Serif"_s);
    ini().set(DocKeys::ContractFontSize, 30);
    // A contract comes as two sheets.
    QList<LetterSheet> two = Letters::contract(*m_session, client);
    QCOMPARE(two.size(), 2);
    const auto& v = two.first().values;
    // The heading carries the Numdog value 15.
    QCOMPARE(v.value(u"zag"_s), u"Договор № 15"_s);
    // With no contract date on the client, a blank date line is printed.
    QCOMPARE(v.value(u"datdog"_s), u"\"___\"____________ 20__г."_s);
    // Block "0" is dropped from the address, while flat 5 is kept.
    QCOMPARE(v.value(u"adres"_s), u"г.Москва, ул. Мира, д. 7, кв. 5"_s); // block "0" left off
    // The signature line ends with the surname and both initials.
    QCOMPARE(v.value(u"podpis"_s), u"___________Петров П.И."_s);
    QCOMPARE(v.value(u"text2"_s), u"Текст 2 <b>&</b>"_s);
    // The size setting of 30 comes out as 18.
    QCOMPARE(v.value(u"size"_s), u"18"_s);
    // The passport entry appears only once ContractPassportFromNote is set; it is then filled from
    // the client's Prim note.
    QVERIFY(!v.contains(u"pasport"_s));

    db.exec(u"UPDATE VevoR SET DatDog = '2011-05-04'"_s);
    ini().set(DocKeys::ContractPassportFromNote, true);
    two = Letters::contract(*m_session, client);
    // A stored DatDog is shown as dd.MM.yyyy followed by "г.".
    QCOMPARE(two.first().values.value(u"datdog"_s), u"04.05.2011г."_s);
    QCOMPARE(two.first().values.value(u"pasport"_s), u"паспорт 1234"_s);

    // Without a client the contract is blank: the number, date and signature are left as lines to
    // fill in, but the font setting still applies.
    const QList<LetterSheet> blank = Letters::contract(*m_session, std::nullopt);
    QCOMPARE(blank.size(), 2);
    QCOMPARE(blank.first().values.value(u"zag"_s), u"Договор №"_s);
    QCOMPARE(blank.first().values.value(u"datdog"_s), u"\"___\"____________ 20___г."_s);
    QCOMPARE(blank.first().values.value(u"podpis"_s), u"_______________________"_s);
    QCOMPARE(blank.first().values.value(u"font"_s), u"DejaVu Serif"_s);
    QVERIFY(blank.first().values.value(u"fio"_s).isEmpty());
    QVERIFY(!blank.first().values.contains(u"pasport"_s));
}

void TestLetters::contractTextFileMissing()
{
    // Only the first text file is removed. The error must name it so the user knows which file to
    // restore.
    QFile::remove(m_place->home() + u"Dogovor1.txt"_s);
    try {
        Letters::contract(*m_session, std::nullopt);
        QFAIL("a contract without its text");
    } catch (const TarvenaError& e) {
        QVERIFY2(e.message().contains(u"Dogovor1.txt"_s), qPrintable(e.message()));
    }
}

void TestLetters::applicationKinds()
{
    const int client = addClient(m_session->db(), u"Петров"_s, u"0"_s, u"2"_s, u"5"_s);
    ini().set(DocKeys::ApplicationTerms, u"Условия"_s);
    ini().set(DocKeys::ApplicationNoBenefits, true);
    // Block 2 appears as "к. 2" in the address. QRLabel212 carries the terms text from the ini.
    LetterSheet own = Letters::application(*m_session, client);
    QCOMPARE(own.templateName, Letters::ApplicationTemplate);
    QCOMPARE(own.values.value(u"fio"_s), u"Петров Пётр Ильич"_s);
    QCOMPARE(own.values.value(u"adr"_s), u" ул. Мира, д. 7, к. 2, кв. 5"_s);
    QCOMPARE(own.values.value(u"QRLabel212"_s), u"Условия"_s);
    // These are the values expected with ApplicationNoBenefits set.
    QCOMPARE(own.values.value(u"check9"_s), u"0"_s);
    QCOMPARE(own.values.value(u"check7"_s), u"1"_s);
    QCOMPARE(own.values.value(u"fprint"_s), u"1"_s);
    // The client's note "паспорт 1234" does not reach Prim.
    QVERIFY(own.values.value(u"Prim"_s).isEmpty());

    // A blank application keeps the terms but leaves the name and address empty.
    const LetterSheet blank = Letters::application(*m_session, std::nullopt);
    QVERIFY(blank.values.value(u"fio"_s).isEmpty() && blank.values.value(u"adr"_s).isEmpty());
    QCOMPARE(blank.values.value(u"QRLabel212"_s), u"Условия"_s);

    writeFile(m_place->path() + u"/head.txt"_s, "Шапка из файла");
    writeFile(m_place->path() + u"/body.txt"_s, "Тело из файла");
    ini().set(DocKeys::ApplicationFromFiles, true);
    ini().set(DocKeys::ApplicationHeaderFile, m_place->path() + u"/head.txt"_s);
    ini().set(DocKeys::ApplicationBodyFile, m_place->path() + u"/body.txt"_s);
    // With ApplicationFromFiles set, the alternative template is used. The header and body come
    // from the two named files, and the name and address stay empty even for a real client.
    const LetterSheet alternative = Letters::application(*m_session, client);
    QCOMPARE(alternative.templateName, Letters::AlternativeApplicationTemplate);
    QCOMPARE(alternative.values.value(u"shapka"_s), u"Шапка из файла"_s);
    QCOMPARE(alternative.values.value(u"telo"_s), u"Тело из файла"_s);
    QVERIFY(alternative.values.value(u"fio"_s).isEmpty() && alternative.values.value(u"adr"_s).isEmpty());
}

void TestLetters::cardListsRequests()
{
    Database& db = m_session->db();
    // Tariff 1 with a monthly fee of 150. addClient sets Varopl to 1, and the test expects that
    // fee shown with the currency.
    db.exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
    const int client = addClient(db, u"Петров"_s, u"-100"_s);
    const int other = addClient(db, u"Орлов"_s, u"0"_s);
    db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2012, 'Январь', 100, 0, 2)"_s, {client});
    db.exec(u"INSERT INTO Zayvka (NumbaZ, DatZ, ZA, master) VALUES (?, '2012-02-01 10:00:00.000', 'Нет сигнала', 'Козлов'), "
            "(?, '2012-01-15 10:00:00.000', 'Шум', 'Козлов'), (?, '2012-01-01 10:00:00.000', 'Чужая', 'Иванов')"_s,
            {client, client, other});
    // os is the base charge and pe the penalty, both negative; vs is their sum: −100 + −2 = −102.
    const LetterSheet s = Letters::card(*m_session, client);
    QCOMPARE(s.templateName, Letters::CardTemplate);
    QCOMPARE(s.values.value(u"adres"_s), u"Южный ул. Мира, д. 7"_s);
    QCOMPARE(s.values.value(u"os"_s), u"-100,00"_s);
    QCOMPARE(s.values.value(u"pe"_s), u"-2,00"_s);
    QCOMPARE(s.values.value(u"vs"_s), u"-102,00"_s);
    QCOMPARE(s.values.value(u"tar"_s), u"150,00 руб."_s);
    // Only this client's requests are listed, oldest first: 15 January before 1 February. Орлов's
    // request is left out.
    QCOMPARE(s.rows.size(), 2);
    QCOMPARE(s.rows.at(0).value(u"za"_s), u"Шум"_s);
    QCOMPARE(s.rows.at(0).value(u"datz"_s), u"15.01.2012"_s);
    QCOMPARE(s.rows.at(1).value(u"za"_s), u"Нет сигнала"_s);
}

void TestLetters::expenseOrderAmountInWords()
{
    // The amount is typed with a comma, "2021,05".
    const qint64 key = Expenses::add(*m_session, {u"12"_s, u"71.1"_s, u"Сидоров"_s, u"2021,05"_s, {}, QDate(2012, 3, 5)});
    const LetterSheet s = Letters::expenseOrder(*m_session, *Expenses::find(m_session->db(), key));
    QCOMPARE(s.values.value(u"numer"_s), u"12"_s);
    // Roubles are written out in words, the kopecks "05" go in a field of their own, and summac
    // keeps the amount as it was typed.
    QCOMPARE(s.values.value(u"sumar"_s), u"две тысячи двадцать один"_s);
    QCOMPARE(s.values.value(u"sumak"_s), u"05"_s);
    QCOMPARE(s.values.value(u"summac"_s), u"2021,05"_s);
    QCOMPARE(s.values.value(u"komu"_s), u"Сидоров"_s);
    QCOMPARE(s.values.value(u"debet"_s), u"50.1"_s);
    // The date is written with the month in the genitive. It is the clock's 6 March, not the 5
    // March given to add.
    QCOMPARE(s.values.value(u"data"_s), u"06 марта 2012"_s);
}

QTEST_GUILESS_MAIN(TestLetters)
#include "tst_letters.moc"
