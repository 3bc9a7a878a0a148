// The debt commands of the main window, offscreen: the debts window from the toolbar and the
// month bar, "Принять сумму" through the payment form, and the carry-forward of the menu "Оплаты".
#include "accounting/carryforward.h"
#include "accounting/gui/debtswindow.h"
#include "accounting/gui/paymentformwindow.h"
#include "accounting/lumpsum.h"
#include "accounting/paymentform.h"
#include "common/prompter.h"
#include "connection/gui/periodswindow.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"
#include "support/windowwatcher.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
// On 20 July 2011, January and February 2011 are more than half a year old, which triggers the
// old-debt warning.
const FixedClock Clock2011(QDateTime(QDate(2011, 7, 20), QTime(12, 0)));

// Runs `what` on the next modal window that opens, then closes it if it is still open.
void onNextModal(const std::function<void(QWidget*)>& what)
{
    // The modal may not exist yet when an action triggers, so a 20 ms timer polls until one
    // appears. The timer has no parent: it stops and deletes itself on the first hit. Stopping
    // before `what` runs keeps it from firing again during nested event loops.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, what] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        what(modal);
        // Closes the window if `what` left it open, so the triggering call can return.
        if (modal->isVisible())
            modal->close();
    });
    timer->start();
}

} // namespace

class TestDebtsCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void toolbarAndMonthBarOpenTheDebts();
    void acceptSumRefusesText();
    void acceptSumSpreadsAnAmountThroughTheForm_data();
    void acceptSumSpreadsAnAmountThroughTheForm();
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
    // Client 1 (tariff 100) is charged 100 for January and February 2011. A December 2010 payment
    // of 40 has no charge, which gives debts of +40, -100 and -100.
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
    // Opens a second connection to the file to read what the window stored.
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
    // Columns 1 and 2 of each row hold the month and the difference; 40 − 100 − 100 gives the
    // total of −160.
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
    // The month-bar button opens the same window with the same three rows.
    QCOMPARE(seen.size(), 3);
}

void TestDebtsCommands::acceptSumRefusesText()
{
    auto w = makeWindow();
    QAction* accept = findAction(w.get(), u"Принять сумму"_s);
    QVERIFY(accept);
    // The queued text answers the amount prompt. "abc" is refused, and only the fixture's payment
    // remains.
    m_prompter->textAnswers << u"abc"_s;
    accept->trigger();
    QCOMPARE(m_prompter->errors, QStringList{LumpSum::amountMessage(u"abc"_s)});
    QCOMPARE(payments().size(), 1);
}

void TestDebtsCommands::acceptSumSpreadsAnAmountThroughTheForm_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<bool>("automatic");
    // per showing of the form: E Enter, C Escape, W its window button
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("shown");   // base | handed over | "Сумма оплаты" | change | mark
    QTest::addColumn<QStringList>("stored");  // after the December payment of the fixture
    QTest::addColumn<QString>("entered");

    const QString mark = PaymentForm::finalMark();
    // 150 over two months of 100: January shows change 50. February's base is lowered to the 50
    // left, and its total reaches 150 with the final mark.
    QTest::newRow("the last month lowered to what is left")
        << u"150"_s << false << u"EE"_s
        << QStringList{u"100,00|150,00|100,00|50,00|"_s, u"50,00|150,00|150,00|0,00|"_s + mark}
        << QStringList{u"Январь 2011 100,00"_s, u"Февраль 2011 50,00"_s} << u"150"_s;
    const QString january = u"100,00|150,00|100,00|50,00|"_s;
    const QString february = u"50,00|150,00|150,00|0,00|"_s + mark;
    // Closing with the window button shows the same month again, so two months take four showings.
    QTest::newRow("the window button shows the month again")
        << u"150"_s << false << u"WEWE"_s << QStringList{january, january, february, february}
        << QStringList{u"Январь 2011 100,00"_s, u"Февраль 2011 50,00"_s} << u"150"_s;
    // 200 covers both months, so only the final form is shown, with total 200.
    QTest::newRow("automatic: only the final month is shown")
        << u"200"_s << true << u"E"_s << QStringList{u"100,00|200,00|200,00|0,00|"_s + mark}
        << QStringList{u"Январь 2011 100,00"_s, u"Февраль 2011 100,00"_s} << u"200"_s;
    // Escape on the February showing keeps only January, so 100 of 150 is entered.
    QTest::newRow("Отмена ends the run")
        << u"150"_s << false << u"EC"_s
        << QStringList{u"100,00|150,00|100,00|50,00|"_s, u"50,00|150,00|150,00|0,00|"_s + mark}
        << QStringList{u"Январь 2011 100,00"_s} << u"100"_s;
}

void TestDebtsCommands::acceptSumSpreadsAnAmountThroughTheForm()
{
    QFETCH(QString, amount);
    QFETCH(bool, automatic);
    QFETCH(QString, keys);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, stored);
    QFETCH(QString, entered);
    // The settings are written before the window is made.
    QVERIFY(SettingsFile(m_home + u"Tarvena.ini"_s).set(Keys::AutoAcceptLumpSum, automatic));
    // Every month of the run is more than half a year old on the test's day.
    QVERIFY(SettingsFile(m_home + u"Tarvena.ini"_s).set(Keys::WarnOfOldDebt, true));
    auto w = makeWindow();
    QAction* accept = findAction(w.get(), u"Принять сумму"_s);
    QVERIFY(accept);
    m_prompter->textAnswers << amount;
    QStringList seen;
    std::function<void(QWidget*)> press = [&](QWidget* modal) {
        auto* form = qobject_cast<PaymentFormWindow*>(modal);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), u"Ввод оплаты"_s);
        QStringList texts;
        for (const QString& name : {u"base"_s, u"handedOver"_s, u"total"_s, u"change"_s})
            texts << form->findChild<QLineEdit*>(name)->text();
        texts << form->findChild<QLabel*>(u"finalMark"_s)->text();
        seen << texts.join(u'|');
        QWidget* focused = form->focusWidget();
        QVERIFY(focused);
        // The letter for this showing is chosen by how many showings were seen. Unless this is the
        // last expected showing, press schedules itself again for the next form.
        const bool last = seen.size() >= keys.size();
        const QChar key = keys.at(seen.size() - 1);
        if (key == u'W')
            form->close();
        else
            QTest::keyClick(focused, key == u'E' ? Qt::Key_Return : Qt::Key_Escape);
        if (!last)
            onNextModal(press);
    };
    onNextModal(press);
    accept->trigger();
    QCOMPARE(payments(), QStringList{u"Декабрь 2010 40,00"_s} + stored);
    QCOMPARE(seen, shown);
    // The form warns of the old debt each time it opens for a month, as the month buttons do.
    QCOMPARE(m_prompter->errors.count(PaymentForm::halfYearMessage()), seen.size());
    // The payment grid has one row per payment of client 1.
    QCOMPARE(w->paymentView()->model()->rowCount(), 1 + stored.size());
    // "Введено … из …" is told once, however the run ended.
    const QString told = PaymentForm::enteredMessage(*Money::parse(entered), *Money::parse(amount),
                                                     PaymentForm::currencyName(m_home));
    QCOMPARE(m_prompter->informed.count(told), 1);
    QCOMPARE(m_prompter->informed.last(), told);
    // The final message appears only in the runs that are not automatic, the cancelled one
    // included.
    QCOMPARE(m_prompter->informed.contains(PaymentForm::finalMessage()), !automatic);
}

void TestDebtsCommands::carryForwardFromTheMenu()
{
    {
        auto db = Database::open(m_home + u"VevoR.mdb"_s);
        // A January payment of 130 against a charge of 100 leaves 30 overpaid.
        db->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat) VALUES (1, 2011, 'Январь', 130, 0, 0, '2011-01-05')"_s);
    }
    auto w = makeWindow();
    QMenu* menu = w->menuBar()->findChild<QMenu*>(u"paymentsMenu"_s);
    QVERIFY(menu);
    QCOMPARE(menu->title(), u"Оплаты"_s);
    QAction* carry = findAction(menu, u"Пренести переплату на следующий месяц"_s);
    QVERIFY(carry);
    // The periods window showing only the disconnected clients would hide client 1 from the run.
    QAction* periods = nullptr;
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == u"Периоды отключения"_s)
            periods = a;
    QVERIFY(periods);
    periods->trigger();
    auto* periodsWindow = w->findChild<PeriodsWindow*>();
    QVERIFY(periodsWindow);
    // Checks "only disconnected" so the test can confirm the carry-forward clears it before
    // running.
    periodsWindow->onlyDisconnectedBox()->setChecked(true);
    // The month asked for is January 2011.
    m_prompter->monthAnswer = Period{2011, 1};
    carry->trigger();
    QVERIFY(!periodsWindow->onlyDisconnectedBox()->isChecked());
    // January is lowered to its charge of 100, and the 30 over it becomes a February payment.
    QCOMPARE(payments(), (QStringList{u"Декабрь 2010 40,00"_s, u"Январь 2011 100,00"_s, u"Февраль 2011 30,00"_s}));
    QVERIFY(m_prompter->informed.contains(CarryForward::introMessage()));
}

QTEST_MAIN(TestDebtsCommands)
#include "tst_debtscommands.moc"
