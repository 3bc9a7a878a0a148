// The window "Неоплаченные или переплаченные начисления" on a real database, offscreen: the list
// with its totals and colours, the oldest debt, the payment form of a month and the rights.
#include "accounting/gui/debtswindow.h"
#include "accounting/months.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// The session opened in init takes its time from this fixed moment, so the test does not depend on
// the real date.
const FixedClock Clock2011(QDateTime(QDate(2011, 7, 20), QTime(10, 0)));
}

class TestDebtsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listTotalsAndColours();
    void acceptPaymentOpensTheOldestDebtFirst();
    void popupRefusesAMonthWithoutDebt();
    void withoutTheRightNoFormOpens();
    void clickingAMonthPutsTheGridsOnIt();

private:
    std::unique_ptr<DebtsWindow> window(bool penaltyShown = true);

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    QList<Period> m_paid;
    QList<Period> m_shown;
};

// Qt Test calls init before each test function. Every test therefore starts on a fresh Workplace
// and database, with an empty prompter and empty hook records.
void TestDebtsWindow::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(Clock2011);
    m_prompter = ScriptedPrompter();
    m_paid.clear();
    m_shown.clear();
    Database& db = m_session->db();
    db.exec(u"INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"_s);
    db.exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, DatPod, Varopl, pod) "
            "VALUES (1, 'Иванов', 'Иван', 'Иванович', '2010-01-01', 1, 1)"_s);
    // Owed: February 100 and January 40 + penalty 2; overpaid: December by 20.
    db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2011, 'Февраль', 100, 0, 0),"
            " (1, 2011, 'Январь', 100, 0, 2), (1, 2010, 'Декабрь', 100, 0, 0)"_s);
    // The list shows payment minus charge for each month. December is 120 − 100 = 20, January is
    // 60 − 100 = −40 and February is 0 − 100 = −100. January's penalty of 2 appears as −2 in
    // column 4.
    db.exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, 2011, 'Январь', 60, 0, 0),"
            " (1, 2010, 'Декабрь', 120, 0, 0)"_s);
}

// Builds the window for client 1 with hooks that record what it asks of the main window. The
// caller owns the window that is returned.
std::unique_ptr<DebtsWindow> TestDebtsWindow::window(bool penaltyShown)
{
    DebtsWindow::Hooks hooks;
    // Stands in for the payment form. It records the period and pays the month's base charge less
    // what is already paid, with the penalty as Ostatok. For January it stores 100 − 60 = 40 with
    // Ostatok 2, so that month leaves the debts list.
    hooks.payMonth = [this](const Period& p) {
        m_paid << p;
        // The payment form stores what is owed for the month.
        m_session->db().exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) "
                             "SELECT 1, god, mes, Os - coalesce((SELECT sum(OsPl) FROM Oplata o WHERE o.God = n.god "
                             "AND o.Mes = n.mes), 0), 0, Peni FROM Nach n WHERE god = ? AND mes = ?"_s,
                             {p.year, Months::name(p.month)});
    };
    // Only records the month that the window wants the grids to show.
    hooks.showMonth = [this](const Period& p) { m_shown << p; };
    // The penalty flag decides whether column 4 and the penalty total are shown;
    // listTotalsAndColours checks both settings.
    hooks.penaltyShown = penaltyShown;
    hooks.debtorColour = QColor(Qt::blue);
    auto w = std::make_unique<DebtsWindow>(*m_session, m_prompter, 1, hooks);
    w->show();
    return w;
}

void TestDebtsWindow::listTotalsAndColours()
{
    auto w = window();
    QAbstractItemModel* m = w->list()->model();
    QCOMPARE(w->windowTitle(), u"Неоплаченные или переплаченные начисления"_s);
    QCOMPARE(w->findChild<QLabel*>(u"clientName"_s)->text(), u"Иванов Иван Иванович"_s);
    // There is one row for each month with a nonzero balance, oldest first.
    QCOMPARE(m->rowCount(), 3);
    QStringList rows;
    // Each row is joined from the year, month, base balance and penalty columns; column 3 is left
    // out.
    for (int r = 0; r < m->rowCount(); ++r)
        rows << m->index(r, 0).data().toString() + u' ' + m->index(r, 1).data().toString() + u' '
                    + m->index(r, 2).data().toString() + u' ' + m->index(r, 4).data().toString();
    QCOMPARE(rows, (QStringList{u"2010 Декабрь 20,00 0,00"_s, u"2011 Январь -40,00 -2,00"_s,
                                u"2011 Февраль -100,00 0,00"_s}));
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), u"Абонентская плата"_s);
    // The overpaid December row has no foreground colour, while the owed January row takes the
    // hook's debtorColour.
    QCOMPARE(m->index(0, 0).data(Qt::ForegroundRole), QVariant());
    QCOMPARE(m->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    // Base is −40 − 100 + 20 = −120, extra is 0 and penalty is −2. The grand total is −120 + (−2)
    // = −122.
    QCOMPARE(w->totalsText(), u"Всего: -120,00   0,00   -2,00"_s);
    QCOMPARE(w->grandTotalText(), u"Итого: -122,00"_s);
    // The list opens on the oldest debt.
    QCOMPARE(w->list()->currentIndex().row(), 1);
    QVERIFY(!w->list()->isColumnHidden(4));

    // In a second window with the penalty hidden, column 4 is hidden and the penalty total is
    // dropped from the totals text.
    auto hidden = window(false);
    QVERIFY(hidden->list()->isColumnHidden(4));
    QCOMPARE(hidden->totalsText(), u"Всего: -120,00   0,00"_s);
}

void TestDebtsWindow::acceptPaymentOpensTheOldestDebtFirst()
{
    auto w = window();
    w->list()->selectRow(2); // February selected: the button still goes to the oldest debt
    auto* accept = w->findChild<QPushButton*>(u"acceptPayment"_s);
    // The first press pays January, the oldest debt. The second press pays February, which is the
    // oldest debt left after the hook stored January's payment.
    accept->click();
    accept->click();
    QCOMPARE(m_paid, (QList<Period>{{2011, 1}, {2011, 2}}));
    // Both months paid: only December's overpayment is left, and the next press opens the month
    // after the latest paid one.
    QCOMPARE(w->list()->model()->rowCount(), 1);
    // March is the month after February, the latest month paid.
    accept->click();
    QCOMPARE(m_paid.last(), (Period{2011, 3}));
}

void TestDebtsWindow::popupRefusesAMonthWithoutDebt()
{
    auto w = window();
    // Row 0 is the overpaid December row. The window refuses it with an error and does not call
    // payMonth.
    w->list()->setCurrentIndex(w->list()->model()->index(0, 0));
    w->acceptPaymentForSelected();
    QCOMPARE(m_prompter.errors, QStringList{u"Долг за указанный месяц отсутствует!"_s});
    QVERIFY(m_paid.isEmpty());
    // Row 2 is the owed February row, so the hook is called with that period.
    w->list()->setCurrentIndex(w->list()->model()->index(2, 0));
    w->acceptPaymentForSelected();
    QCOMPARE(m_paid, QList<Period>{(Period{2011, 2})});
}

void TestDebtsWindow::withoutTheRightNoFormOpens()
{
    // Every right except entering payments is given, and the login is set before the window is
    // built.
    UserRights rights = UserRights::all();
    rights.set(Right::EnterPayments, false);
    m_session->setLogin(u"Кассир"_s, rights);
    auto w = window();
    // The button path and the selected-month path are each refused with one information message,
    // which is why the list holds two equal entries.
    w->findChild<QPushButton*>(u"acceptPayment"_s)->click();
    w->list()->setCurrentIndex(w->list()->model()->index(2, 0));
    w->acceptPaymentForSelected();
    QVERIFY(m_paid.isEmpty());
    QCOMPARE(m_prompter.informed,
             QStringList(2, u"Вы не имеете полномочий на ввод оплаты, обратитесь к администратору программы."_s));
}

void TestDebtsWindow::clickingAMonthPutsTheGridsOnIt()
{
    auto w = window();
    QTableView* list = w->list();
    // This cell is in column 1 of row 2, February. A real mouse click on the viewport calls
    // showMonth with that period.
    const QRect cell = list->visualRect(list->model()->index(2, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(m_shown, QList<Period>{(Period{2011, 2})});

    // The helper the main window uses on its own grids.
    QStandardItemModel grid(0, 2);
    for (const auto& [year, month] : {std::pair{2011, u"Январь"_s}, std::pair{2011, u"Февраль"_s}})
        grid.appendRow({new QStandardItem(QString::number(year)), new QStandardItem(month)});
    QTableView view;
    view.setModel(&grid);
    // selectMonth returns true and moves the current row when a row matches. It returns false when
    // none does, as here for March.
    QVERIFY(DebtsWindow::selectMonth(&view, Period{2011, 2}));
    QCOMPARE(view.currentIndex().row(), 1);
    QVERIFY(!DebtsWindow::selectMonth(&view, Period{2011, 3}));
}

QTEST_MAIN(TestDebtsWindow)
#include "tst_debtswindow.moc"
