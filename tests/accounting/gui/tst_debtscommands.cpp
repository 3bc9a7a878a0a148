// The debt commands of the main window, offscreen: the debts window from the toolbar and the
// month bar, "Принять сумму" through its payment dialog, and the carry-forward of the menu "Оплаты".
#include "accounting/carryforward.h"
#include "accounting/gui/debtswindow.h"
#include "accounting/gui/lumpsumdialog.h"
#include "accounting/lumpsum.h"
#include "common/prompter.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
const FixedClock Clock2011(QDateTime(QDate(2011, 7, 20), QTime(12, 0)));

// Runs `what` on the next modal window that opens, then closes it if it is still open.
void onNextModal(const std::function<void(QWidget*)>& what)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, what] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        what(modal);
        if (modal->isVisible())
            modal->close();
    });
    timer->start();
}

QAction* findAction(QWidget* w, const QString& text)
{
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}
} // namespace

class TestDebtsCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void toolbarAndMonthBarOpenTheDebts();
    void acceptSumRefusesTextAndSpreadsAnAmount();
    void carryForwardFromTheMenu();

private:
    std::unique_ptr<MainWindow> makeWindow();
    QStringList payments();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

void TestDebtsCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    auto db = createDatabase(m_dir->path());
    db->exec(u"INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"_s);
    db->exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, DatPod, Varopl, pod) VALUES "
             "(1, 'Иванов', 'Иван', 'Иванович', '2010-01-01', 1, 1)"_s);
    db->exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Январь', 100), (1, 2011, 'Февраль', 100)"_s);
    db->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat) VALUES (1, 2010, 'Декабрь', 40, 0, 0, '2010-12-05')"_s);
}

std::unique_ptr<MainWindow> TestDebtsCommands::makeWindow()
{
    MainWindow::Context c;
    c.programFolder = m_home;
    c.clock = &Clock2011;
    auto w = std::make_unique<MainWindow>(c, nullptr);
    auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::No);
    m_prompter = prompter.get();
    w->setPrompter(std::move(prompter));
    w->openAtStartup();
    w->show();
    w->selectClient(1);
    return w;
}

QStringList TestDebtsCommands::payments()
{
    auto db = Database::open(m_home + u"VevoR.mdb"_s);
    QSqlQuery q = db->query(u"SELECT Mes, God, OsPl FROM Oplata ORDER BY cluch"_s);
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + Money::fromDb(q.value(2)).toDisplay();
    return out;
}

void TestDebtsCommands::toolbarAndMonthBarOpenTheDebts()
{
    auto w = makeWindow();
    QAction* show = findAction(w.get(), u"Показать перплаты и недоплаты"_s);
    QVERIFY(show);
    QStringList seen;
    const auto look = [&seen](QWidget* modal) {
        auto* debts = qobject_cast<DebtsWindow*>(modal);
        QVERIFY(debts);
        QAbstractItemModel* m = debts->list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            seen << m->index(r, 1).data().toString() + u' ' + m->index(r, 2).data().toString();
        QCOMPARE(debts->grandTotalText(), u"Итого: -160,00"_s);
    };
    onNextModal(look);
    show->trigger();
    QCOMPARE(seen, (QStringList{u"Декабрь 40,00"_s, u"Январь -100,00"_s, u"Февраль -100,00"_s}));
    seen.clear();
    onNextModal(look);
    auto* button = w->findChild<QPushButton*>(u"showDebts"_s);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), u"ПОКАЗАТЬ МЕСЯЦЫ КОТОРЫЕ ЕСТЬ В НАЧИСЛЕНИИ, НО ОТСУТСТВУЮТ В ТАБЛИЦЕ ОПЛАТЫ"_s);
    button->click();
    QCOMPARE(seen.size(), 3);
}

void TestDebtsCommands::acceptSumRefusesTextAndSpreadsAnAmount()
{
    auto w = makeWindow();
    QAction* accept = findAction(w.get(), u"Принять сумму"_s);
    QVERIFY(accept);
    m_prompter->textAnswers << u"abc"_s;
    accept->trigger();
    QCOMPARE(m_prompter->errors, QStringList{LumpSum::amountMessage(u"abc"_s)});
    QCOMPARE(payments().size(), 1);

    // 150: January in full from the dialog, then February's final 50, entered by the cashier.
    m_prompter->textAnswers << u"150"_s;
    QStringList shown;
    std::function<void(QWidget*)> enter = [&](QWidget* modal) {
        auto* dialog = qobject_cast<LumpSumDialog*>(modal);
        QVERIFY(dialog);
        shown << dialog->baseField()->text() + u' ' + dialog->finalLabel()->text();
        dialog->findChild<QPushButton*>(u"enter"_s)->click();
        if (shown.size() < 2)
            onNextModal(enter);
    };
    onNextModal(enter);
    accept->trigger();
    QCOMPARE(shown, (QStringList{u"100,00 "_s, u"50,00 Заключительная оплата!!! "_s}));
    QCOMPARE(payments(), (QStringList{u"Декабрь 2010 40,00"_s, u"Январь 2011 100,00"_s, u"Февраль 2011 50,00"_s}));
    QVERIFY(m_prompter->informed.contains(u"Заключительная оплата!"_s));
    QVERIFY(m_prompter->informed.last().startsWith(u"Введено 150,00"_s));
    // The grids show the new payments.
    QCOMPARE(w->paymentView()->model()->rowCount(), 3);
}

void TestDebtsCommands::carryForwardFromTheMenu()
{
    {
        auto db = Database::open(m_home + u"VevoR.mdb"_s);
        db->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat) VALUES (1, 2011, 'Январь', 130, 0, 0, '2011-01-05')"_s);
    }
    auto w = makeWindow();
    QMenu* menu = w->menuBar()->findChild<QMenu*>(u"paymentsMenu"_s);
    QVERIFY(menu);
    QCOMPARE(menu->title(), u"Оплаты"_s);
    QAction* carry = findAction(menu, u"Пренести переплату на следующий месяц"_s);
    QVERIFY(carry);
    m_prompter->monthAnswer = Period{2011, 1};
    carry->trigger();
    QCOMPARE(payments(), (QStringList{u"Декабрь 2010 40,00"_s, u"Январь 2011 100,00"_s, u"Февраль 2011 30,00"_s}));
    QVERIFY(m_prompter->informed.contains(CarryForward::introMessage()));
}

QTEST_MAIN(TestDebtsCommands)
#include "tst_debtscommands.moc"
