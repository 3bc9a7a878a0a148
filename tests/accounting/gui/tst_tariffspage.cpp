// The page "Тарифы" on a small database, on the offscreen platform.
#include "accounting/gui/tariffspage.h"
#include "accounting/tariffs.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace TestSupport;

class TestTariffsPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void showsTariffsUnderChannelTitles();
    void aTickIsStoredAtOnce();
    void addButtonAddsAndSelectsTheNewTariff();
    void channelNameRetitlesItsColumn();
    void importIsRedAndRefusedToACashier();

private:
    Database& db() { return m_session->db(); }
    QAbstractItemModel* tariffs() { return m_page->tariffView()->model(); }
    QAbstractItemModel* channels() { return m_page->channelView()->model(); }
    QString header(int column) { return tariffs()->headerData(column, Qt::Horizontal).toString(); }

    std::unique_ptr<Workplace> m_place;
    // The fixed date falls in May 2026, which is the period the fee checks ask about.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter{Prompter::Answer::Yes};
    std::unique_ptr<TariffsPage> m_page;
};

void TestTariffsPage::init()
{
    m_page.reset();
    m_session.reset();
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    // Headers show the channel number and the name cut to ten characters, so "Первый канал HD"
    // becomes "1 Первый кан".
    db().exec(QStringLiteral("UPDATE chenal SET namee = 'Первый канал HD' WHERE Num = 1"));
    db().exec(QStringLiteral("UPDATE chenal SET namee = 'Россия' WHERE Num = 2"));
    db().exec(QStringLiteral("UPDATE chenal SET namee = 'НТВ' WHERE Num = 3"));
    // Tariff 3 rises to 200.5 from March 2010 and does not have channel 2 ticked. Tariff 1 has no
    // rise and has channel 2 ticked.
    db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi, plaa, mes, god, \"2\") VALUES "
                             "(3, 150, 'Растущий', 200.5, 'Март', 2010, 0), (1, 99.9, 'Базовый', NULL, NULL, NULL, 1)"));
    m_page = std::make_unique<TariffsPage>(m_session.get(), m_prompter);
    m_page->show();
}

void TestTariffsPage::showsTariffsUnderChannelTitles()
{
    // There are six fixed columns and then one column for each of the 128 channels.
    QCOMPARE(tariffs()->columnCount(), 6 + 128);
    const QStringList fixed{QStringLiteral("Номер тарифа"), QStringLiteral("Абонентская плата"), QStringLiteral("Название"),
                            QStringLiteral("Месяц повышения"), QStringLiteral("Год повышения"),
                            QStringLiteral("Аб. плата после повышения")};
    for (int c = 0; c < 6; ++c)
        QCOMPARE(header(c), fixed.at(c));
    QCOMPARE(header(6), QStringLiteral("1 Первый кан"));
    QCOMPARE(header(8), QStringLiteral("3 НТВ"));
    // Channel 4 has no name, so its header is only the number. Column 133 is 6 + 127, the last
    // channel.
    QCOMPARE(header(9), QStringLiteral("4"));
    QCOMPARE(header(133), QStringLiteral("128"));

    QCOMPARE(tariffs()->rowCount(), 2);
    const auto cell = [this](int row, int column) { return tariffs()->index(row, column).data().toString(); };
    const QStringList second{cell(1, 0), cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 4), cell(1, 5)};
    QCOMPARE(second, (QStringList{QStringLiteral("3"), QStringLiteral("150,00"), QStringLiteral("Растущий"),
                                  QStringLiteral("Март"), QStringLiteral("2010"), QStringLiteral("200,50")}));
    // Tariff 1 has no rise year, so the cell is empty.
    QCOMPARE(cell(0, 4), QString());
    // Column 7 is channel 2: it is ticked for tariff 1 in row 0 and not for tariff 3.
    QCOMPARE(tariffs()->index(0, 7).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(tariffs()->index(1, 7).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    QCOMPARE(channels()->rowCount(), 128);
    QCOMPARE(channels()->index(0, 1).data().toString(), QStringLiteral("Первый канал HD"));
}

void TestTariffsPage::aTickIsStoredAtOnce()
{
    // Column 6 + i is stored as channels[i]. Here channel 5 is ticked for tariff 3 and channel 2
    // is unticked for tariff 1.
    QVERIFY(tariffs()->setData(tariffs()->index(1, 6 + 4), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(tariffs()->setData(tariffs()->index(0, 6 + 1), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(Tariffs::rows(db(), 3).first().channels[4]);
    QVERIFY(!Tariffs::rows(db(), 1).first().channels[1]);
    // The session's dataChanged flag is set by the stored tick.
    QVERIFY(m_session->flags().dataChanged);
}

void TestTariffsPage::addButtonAddsAndSelectsTheNewTariff()
{
    // The spy counts tariffsChanged signals; exactly one is expected for the add.
    QSignalSpy changed(m_page.get(), &TariffsPage::tariffsChanged);
    // The answers are number 2, fee 120,5 and a name, and the fee is shown back as 120,50.
    m_prompter.textAnswers = QStringList{QStringLiteral("2"), QStringLiteral("120,5"), QStringLiteral("Средний")};
    m_page->findChild<QPushButton*>(QStringLiteral("addTariff"))->click();
    QCOMPARE(m_prompter.errors, QStringList());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tariffs()->rowCount(), 3);
    const QModelIndex current = m_page->tariffView()->currentIndex();
    // The new tariff becomes the current row.
    QCOMPARE(current.siblingAtColumn(0).data().toString(), QStringLiteral("2"));
    QCOMPARE(current.siblingAtColumn(1).data().toString(), QStringLiteral("120,50"));

    // The selected tariff is the one the next command works on.
    m_prompter.textAnswers = QStringList{QStringLiteral("121"), QStringLiteral("Средний")};
    m_page->findChild<QPushButton*>(QStringLiteral("changeTariff"))->click();
    QCOMPARE(Tariffs::fee(db(), 2, Period{2026, 5}).toDisplay(), QStringLiteral("121,00"));
    // Tariff 1 keeps its fee, which shows that only the selected tariff changed.
    QCOMPARE(Tariffs::fee(db(), 1, Period{2026, 5}).toDisplay(), QStringLiteral("99,90"));
}

void TestTariffsPage::channelNameRetitlesItsColumn()
{
    // Row 6 is channel 7, and its name in column 1 retitles tariff column 6 + 6.
    QVERIFY(channels()->setData(channels()->index(6, 1), QStringLiteral("Культура")));
    QCOMPARE(header(6 + 6), QStringLiteral("7 Культура"));
    QCOMPARE(Tariffs::channels(db()).at(6).name, QStringLiteral("Культура"));

    // A non-numeric frequency is refused with an error, and both the cell and the stored frequency
    // stay empty.
    QVERIFY(channels()->setData(channels()->index(6, 2), QStringLiteral("не число")));
    QCOMPARE(m_prompter.errors, QStringList{QStringLiteral("Вы неправильно ввели частоту канала!")});
    QCOMPARE(channels()->index(6, 2).data().toString(), QString());
    QVERIFY(!Tariffs::channels(db()).at(6).frequency);
}

void TestTariffsPage::importIsRedAndRefusedToACashier()
{
    auto* import = m_page->findChild<QPushButton*>(QStringLiteral("importOld"));
    QCOMPARE(import->text(), QStringLiteral("Импорт старых вариантов"));
    QVERIFY(import->styleSheet().contains(QStringLiteral("red")));
    QVERIFY(import->toolTip().startsWith(QStringLiteral("В старых версиях программы тарифы хранились в файле")));
    // With no rights the import is refused with one error, and the tariff list keeps its two rows.
    m_session->setLogin(QStringLiteral("kassir"), UserRights::none());
    import->click();
    QCOMPARE(m_prompter.errors.size(), 1);
    QVERIFY(m_prompter.errors.first().startsWith(QStringLiteral("Это действие может выполнить только только")));
    QCOMPARE(tariffs()->rowCount(), 2);
}

QTEST_MAIN(TestTariffsPage)
#include "tst_tariffspage.moc"
