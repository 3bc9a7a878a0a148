// The tariff picker of the client card on a small database, on the offscreen platform.
#include "accounting/gui/tariffpicker.h"
#include "accounting/tariffs.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>

using namespace TestSupport;

class TestTariffPicker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void opensOnTheCurrentTariff();
    void doubleClickChoosesAndCloses();
    void enterChoosesAndCloses();
    void titleClicksOrderTheList_data();
    void titleClicksOrderTheList();
    void labelsAddAndChangeTariffs();

private:
    // The picker view's model, whose row order follows the current sort.
    QAbstractItemModel* model() { return m_picker->view()->model(); }
    // The numbers of the rows, top to bottom.
    QList<int> numbers()
    {
        QList<int> n;
        for (int r = 0; r < model()->rowCount(); ++r)
            n << model()->index(r, 0).data().toInt();
        return n;
    }
    // Returns the number in column 0 of the first selected row, or 0 when nothing is selected. The
    // tariffs in init are numbered from 1, so 0 never matches one of them.
    int selectedNumber()
    {
        const QModelIndexList rows = m_picker->view()->selectionModel()->selectedRows(0);
        return rows.isEmpty() ? 0 : rows.first().data().toInt();
    }
    // Returns the view row of a tariff number, or −1 if it is not listed.
    int rowOf(int number) { return int(numbers().indexOf(number)); }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter{Prompter::Answer::Yes};
    std::unique_ptr<TariffPicker> m_picker;
};

// Objects are destroyed in reverse order, the picker before the session it was built on, and then
// everything is rebuilt fresh.
void TestTariffPicker::init()
{
    m_picker.reset();
    m_session.reset();
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open();
    // The tariffs are inserted out of order, so an ascending list at opening shows that the picker
    // sorts by number.
    m_session->db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES "
                                        "(3, 150, 'Растущий'), (1, 99.9, 'Базовый'), (2, 200, 'Абонентский'), (5, 120, 'Эконом')"));
    // Tariff 2 is passed as the client's current tariff, so the picker opens with it selected.
    m_picker = std::make_unique<TariffPicker>(*m_session, m_prompter, 2);
    m_picker->show();
    // The test waits until the window is exposed, so visualRect and the mouse clicks land on drawn
    // cells.
    QVERIFY(QTest::qWaitForWindowExposed(m_picker.get()));
}

void TestTariffPicker::opensOnTheCurrentTariff()
{
    QCOMPARE(m_picker->windowTitle(), QStringLiteral("Сделайте двойной щелчок по тарифу"));
    QCOMPARE(numbers(), (QList<int>{1, 2, 3, 5}));
    QCOMPARE(model()->columnCount(), 3);
    QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Абонентская плата"));
    const int row = rowOf(3);
    // A fee of 150 is shown with two decimals and a comma.
    QCOMPARE(model()->index(row, 1).data().toString(), QStringLiteral("150,00"));
    QCOMPARE(model()->index(row, 2).data().toString(), QStringLiteral("Растущий"));
    QCOMPARE(selectedNumber(), 2);
    QVERIFY(m_picker->addLabel()->text().contains(QStringLiteral("Добавить тариф")));
    QVERIFY(m_picker->changeLabel()->text().contains(QStringLiteral("Изменить  тариф")));
}

void TestTariffPicker::doubleClickChoosesAndCloses()
{
    QTableView* view = m_picker->view();
    const QRect cell = view->visualRect(model()->index(rowOf(5), 2));
    // What a person's double click delivers: press, release, then the double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(m_picker->isVisible()); // a single click only selects
    // The double click on the row of tariff 5 chooses that tariff and accepts the dialog.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(m_picker->chosen(), std::optional<int>(5));
    QCOMPARE(m_picker->result(), int(QDialog::Accepted));
    QVERIFY(!m_picker->isVisible());
}

void TestTariffPicker::enterChoosesAndCloses()
{
    QTableView* view = m_picker->view();
    view->setFocus();
    // Return on the current row chooses tariff 3 without any mouse input.
    view->setCurrentIndex(model()->index(rowOf(3), 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(m_picker->chosen(), std::optional<int>(3));
    QCOMPARE(m_picker->result(), int(QDialog::Accepted));
}

// By fee the ascending order is 99.9 (1), 120 (5), 150 (3), 200 (2); by name, 2, 1, 3, 5 in
// Cyrillic order. A second click on the same column reverses the order, a third restores
// ascending, and a click on another column starts ascending.
void TestTariffPicker::titleClicksOrderTheList_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("number") << QList<int>{0} << QList<int>{1, 2, 3, 5};
    QTest::newRow("number twice: reversed") << QList<int>{0, 0} << QList<int>{5, 3, 2, 1};
    QTest::newRow("fee") << QList<int>{1} << QList<int>{1, 5, 3, 2};
    QTest::newRow("fee twice: reversed") << QList<int>{1, 1} << QList<int>{2, 3, 5, 1};
    QTest::newRow("fee three times: again up") << QList<int>{1, 1, 1} << QList<int>{1, 5, 3, 2};
    QTest::newRow("name") << QList<int>{2} << QList<int>{2, 1, 3, 5};
    QTest::newRow("fee reversed, then name: up") << QList<int>{1, 1, 2} << QList<int>{2, 1, 3, 5};
}

void TestTariffPicker::titleClicksOrderTheList()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QList<int>, expected);
    QHeaderView* header = m_picker->view()->horizontalHeader();
    for (int column : clicks) {
        // The click point is the centre of the section in header viewport coordinates.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(numbers(), expected);
    // The selection follows its tariff, not its row.
    QCOMPARE(selectedNumber(), 2);
}

void TestTariffPicker::labelsAddAndChangeTariffs()
{
    QHeaderView* header = m_picker->view()->horizontalHeader();
    // Emitting sectionClicked acts as a click on the header section.
    emit header->sectionClicked(1);
    emit header->sectionClicked(1); // by fee, highest first

    // The answers are used in order: number, fee, name.
    m_prompter.textAnswers = QStringList{QStringLiteral("7"), QStringLiteral("175"), QStringLiteral("Новый")};
    emit m_picker->addLabel()->linkActivated(QStringLiteral("run"));
    QCOMPARE(m_prompter.errors, QStringList());
    // Tariff 7 at 175 lands between 200 and 150 in descending fee order and becomes the selection.
    QCOMPARE(numbers(), (QList<int>{2, 7, 3, 5, 1}));
    QCOMPARE(selectedNumber(), 7);

    // The change dialog asks for the fee and then the name of the selected tariff 7. The lower fee
    // of 95 moves it to the bottom of the descending list.
    m_prompter.textAnswers = QStringList{QStringLiteral("95"), QStringLiteral("Новый")};
    emit m_picker->changeLabel()->linkActivated(QStringLiteral("run"));
    // 9500 kopecks is 95,00.
    QCOMPARE(Tariffs::fee(m_session->db(), 7, Period{2026, 1}), Money::fromKopecks(9500));
    QCOMPARE(numbers(), (QList<int>{2, 3, 5, 1, 7}));
    QCOMPARE(selectedNumber(), 7);
    QCOMPARE(model()->index(rowOf(7), 1).data().toString(), QStringLiteral("95,00"));

    // A refused change keeps the list as it is.
    m_prompter.textAnswers = QStringList{QStringLiteral("много")};
    emit m_picker->changeLabel()->linkActivated(QStringLiteral("run"));
    // The non-numeric fee is refused with an error, and the stored fee stays at 95.
    QCOMPARE(m_prompter.errors, QStringList{QStringLiteral("Вы неправильно ввели размер абонентской платы!")});
    QCOMPARE(Tariffs::fee(m_session->db(), 7, Period{2026, 1}), Money::fromKopecks(9500));
}

QTEST_MAIN(TestTariffPicker)
#include "tst_tariffpicker.moc"
