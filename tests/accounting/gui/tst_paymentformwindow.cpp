// The payment form "Ввод оплаты" and the payment dialog on a real database, on the offscreen
// platform, driven from the main window the way a cashier does: a month button, keys in the
// focused field, Enter; the payments grid's Delete key and "Изменить"; "Подключить сегодня".
#include "accounting/gui/paymentdesk.h"
#include "accounting/gui/paymentformwindow.h"
#include "accounting/paymentseries.h"
#include "common/prompter.h"
#include "register/clientlistmodel.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// The form's lateness and penalty estimates are computed against this fixed moment, read together
// with the penalty settings written in init.
const FixedClock Clock11Feb(QDateTime(QDate(2026, 2, 11), QTime(12, 0)));

// Each character is sent as a separate key click with its text, so the focused line edit treats it
// as typed input and its edit handlers run after every character.
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Runs `act` on the modal window once it is shown (exec() blocks the test until it closes).
void whenShown(std::function<void(QWidget*)> act)
{
    // A zero-delay timer posts the callback to the event loop. It runs once exec() of the modal
    // window has started its own loop, so the callback finds that window as the active modal
    // widget.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        // On failure QVERIFY returns from this lambda, not from the test, so act is skipped.
        QVERIFY(modal);
        act(modal);
    });
}

// Lists each Oplata row in cluch order as "Num|God|Mes|OsPl|DopPl|Ostatok|PorPl", with money in
// display form. A row without PorPl ends in an empty field, like the row stored in init.
QStringList payments(Database& db)
{
    QStringList out;
    QSqlQuery q = db.query(u"SELECT Num, God, Mes, OsPl, DopPl, Ostatok, PorPl FROM Oplata ORDER BY cluch"_s);
    while (q.next())
        out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           Money::fromDb(q.value(3)).toDisplay(), Money::fromDb(q.value(4)).toDisplay(),
                           Money::fromDb(q.value(5)).toDisplay(), q.value(6).toString()}
                   .join(u'|');
    return out;
}

} // namespace

class TestPaymentFormWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void monthButtonEnterStoresThePayment();
    void notStoredKeepsTheFormOpen();
    void deleteKeyAndChangeInThePaymentsGrid();
    void reconnectionTakesTheFee();

private:
    // Builds the main window on the temporary program folder with the fixed clock, installs a
    // prompter that gives `answer` to questions, and selects client 1. m_prompter keeps a
    // non-owning pointer to the prompter that the window now holds.
    std::unique_ptr<MainWindow> makeWindow(Prompter::Answer answer = Prompter::Answer::No)
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        c.clock = &Clock11Feb;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        auto prompter = std::make_unique<ScriptedPrompter>(answer);
        m_prompter = prompter.get();
        w->setPrompter(std::move(prompter));
        w->openAtStartup();
        w->show();
        w->selectClient(1);
        return w;
    }
    // Each call opens a new, separate connection to the same database file, the way another desk
    // would see it.
    std::unique_ptr<Database> db() { return Database::open(m_home + u"VevoR.mdb"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

// Each test gets a new temporary folder holding the settings file, the list of payment ways and a
// database. In it, client 1 is charged 150 for January and has already paid 100.
void TestPaymentFormWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    SettingsFile ini(m_home + u"Tarvena.ini"_s);
    ini.set(Keys::Currency, u"руб."_s);
    ini.set(Keys::PenaltyDueDay, 10);
    ini.set(Keys::PenaltyRate, u"0,1"_s);
    ini.set(Keys::OpenHomeAtStart, true);
    // These two lines become the two entries of the form's "way" combo box.
    TestSupport::writeFile(m_home + u"FO.xxl"_s, "Касса\nБанк\n");
    auto d = createDatabase(m_dir->path());
    d->exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
    d->exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Varopl, DatPod, pod) "
            "VALUES (1, 'Петров', 'Пётр', 'Ильич', 1, '2020-01-01', 1)"_s);
    d->exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2026, 'Январь', 150)"_s);
    d->exec(u"INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, Polpl) VALUES (1, 2026, 'Январь', '2026-01-20', 100, 'Кассир')"_s);
}

void TestPaymentFormWindow::monthButtonEnterStoresThePayment()
{
    auto w = makeWindow();
    QCOMPARE(w->currentClient(), 1);
    QString header, lateness, estimate, base, total, change;
    whenShown([&](QWidget* modal) {
        auto* form = qobject_cast<PaymentFormWindow*>(modal);
        QVERIFY(form);
        header = form->headerText();
        lateness = form->latenessText();
        estimate = form->estimateText();
        auto* baseField = form->findChild<QLineEdit*>(u"base"_s);
        base = baseField->text();
        // The cashier types what the client hands over, then goes back to the amount.
        auto* handed = form->findChild<QLineEdit*>(u"handedOver"_s);
        handed->setFocus();
        // With the amount still 50, typing 500 as handed over gives a total of 50 and change of
        // 450.
        typeText(handed, u"500"_s);
        total = form->totalText();
        change = form->changeText();
        baseField->setFocus();
        baseField->selectAll();
        // Replacing the amount with 40 makes the total 40 and the change 500 − 40 = 460, and the
        // penalty estimate drops from 0,1 to 0,08.
        typeText(baseField, u"40"_s);
        QCOMPARE(form->totalText(), u"40,00"_s);
        QCOMPARE(form->changeText(), u"460,00"_s);
        QCOMPARE(form->estimateText(), u"Предположительная пеня 0,08 руб."_s);
        auto* way = form->findChild<QComboBox*>(u"way"_s);
        QCOMPARE(way->count(), 2);
        way->setCurrentText(u"Банк"_s);
        baseField->setFocus();
        // Return in the amount field stores the payment with the way "Банк" and closes the form.
        QTest::keyClick(baseField, Qt::Key_Return);
    });
    // The click opens the form modally and the callback runs inside it, so the captured strings
    // are filled by the time the click returns.
    QTest::mouseClick(w->findChild<QPushButton*>(u"month1"_s), Qt::LeftButton);

    QCOMPARE(header, u"Клиент Петров Пётр Ильич\nвносит плату за Январь 2026годa\nв размере"_s);
    QCOMPARE(base, u"50,00"_s); // 150 charged, 100 paid
    QCOMPARE(lateness, u"Предположительная просрочка платежа 2 дней."_s);
    QCOMPARE(estimate, u"Предположительная пеня 0,1 руб."_s);
    QCOMPARE(total, u"50,00"_s);
    QCOMPARE(change, u"450,00"_s);
    // The form object stays with the payment desk, hidden after storing.
    QVERIFY(!w->paymentDesk()->form()->isVisible());
    // The first row from init is unchanged, and the new row holds 40 with "Банк" as its way.
    QCOMPARE(payments(*db()), (QStringList{u"1|2026|Январь|100,00|0,00|0,00|"_s, u"1|2026|Январь|40,00|0,00|0,00|Банк"_s}));
    // The grid is reread at once: the new payment is its first row.
    QCOMPARE(w->paymentView()->model()->rowCount(), 2);
    QCOMPARE(w->paymentView()->model()->index(0, 3).data().toString(), u"40,00"_s);
    // and so is the balance the client list shows: 140 paid of 150.
    const int row = w->clientView()->currentIndex().row();
    QCOMPARE(w->clientView()->model()->index(row, ClientListModel::Balance).data().toString(), u"-10,00"_s);
    // The series now holds it; the next form of the client adds it to the total.
    QString nextTotal;
    whenShown([&](QWidget* modal) {
        auto* form = qobject_cast<PaymentFormWindow*>(modal);
        nextTotal = form->totalText();
        // Escape closes the form without storing anything, so the payment count stays at 2.
        QTest::keyClick(form->findChild<QLineEdit*>(u"base"_s), Qt::Key_Escape);
    });
    QTest::mouseClick(w->findChild<QPushButton*>(u"month2"_s), Qt::LeftButton);
    QCOMPARE(nextTotal, u"190,00"_s); // February's tariff 150 plus the series' 40
    QCOMPARE(payments(*db()).size(), 2);
}

void TestPaymentFormWindow::notStoredKeepsTheFormOpen()
{
    auto w = makeWindow();
    // A snapshot of the journal is taken to show that a refused payment writes nothing to it.
    const QStringList journalBefore = journalLines(w->session()->db());
    bool stillOpen = false;
    QString typed;
    whenShown([&](QWidget* modal) {
        auto* form = qobject_cast<PaymentFormWindow*>(modal);
        auto* baseField = form->findChild<QLineEdit*>(u"base"_s);
        baseField->selectAll();
        typeText(baseField, u"77"_s);
        // Another desk deletes the client while the form is open.
        db()->exec(u"DELETE FROM VevoR"_s);
        // Return tries to store the payment. Because the client is gone, the form stays open,
        // keeps the typed amount and shows an error.
        QTest::keyClick(baseField, Qt::Key_Return);
        stillOpen = form->isVisible();
        typed = baseField->text();
        // Escape closes the form so that the month button click can return.
        QTest::keyClick(baseField, Qt::Key_Escape);
    });
    QTest::mouseClick(w->findChild<QPushButton*>(u"month1"_s), Qt::LeftButton);
    QVERIFY(stillOpen);
    QCOMPARE(typed, u"77"_s);
    QCOMPARE(m_prompter->errors.last(),
             u"Оплата не внесена в базу.\nКлиента с номером 1 нет в базе: возможно, его удалили на другом рабочем "
             "месте. Оплата не сохранена."_s);
    QCOMPARE(payments(*db()).size(), 1);
    QCOMPARE(journalLines(w->session()->db()), journalBefore);
    // The series stays empty because nothing was stored.
    QCOMPARE(w->paymentDesk()->series().count(), 0);
}

void TestPaymentFormWindow::deleteKeyAndChangeInThePaymentsGrid()
{
    // The prompter answers Yes, so the delete question is confirmed.
    auto w = makeWindow(Prompter::Answer::Yes);
    QTableView* grid = w->paymentView();
    QCOMPARE(grid->model()->rowCount(), 1);
    grid->setFocus();
    // Row 0 is the payment that both "Изменить" and Delete act on.
    grid->setCurrentIndex(grid->model()->index(0, 0));

    // "Изменить": the dialog opens on the row; Enter in the amount saves it.
    whenShown([&](QWidget* modal) {
        QCOMPARE(modal->objectName(), u"paymentDialog"_s);
        auto* baseField = modal->findChild<QLineEdit*>(u"base"_s);
        QCOMPARE(baseField->text(), u"100,00"_s);
        baseField->setFocus();
        baseField->selectAll();
        typeText(baseField, u"120"_s);
        QTest::keyClick(baseField, Qt::Key_Return);
    });
    QMenu* menu = grid->findChild<QMenu*>(u"paymentMenu"_s);
    QVERIFY(menu);
    // The action opens the payment dialog modally, and the callback replaces 100 with 120 and
    // saves.
    menu->findChild<QAction*>(u"changePayment"_s)->trigger();
    QCOMPARE(payments(*db()), QStringList{u"1|2026|Январь|120,00|0,00|0,00|"_s});
    QCOMPARE(grid->model()->index(0, 3).data().toString(), u"120,00"_s);

    // Delete asks and deletes the row the grid stands on.
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Delete);
    QVERIFY(!m_prompter->asked.isEmpty());
    // The question names the client's surname and the month and year of the payment.
    QCOMPARE(m_prompter->asked.last(), u"Вы точно хотите удалить оплату клиента Петров за Январь 2026 года"_s);
    QCOMPARE(payments(*db()), QStringList{});
    QCOMPARE(grid->model()->rowCount(), 0);
    // With the grid empty nothing happens.
    const int questions = int(m_prompter->asked.size());
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(int(m_prompter->asked.size()), questions);
}

void TestPaymentFormWindow::reconnectionTakesTheFee()
{
    SettingsFile ini(m_home + u"Tarvena.ini"_s);
    // The fee settings are written before makeWindow builds the main window.
    ini.set(Keys::ReconnectionFeeOn, true);
    ini.set(Keys::ReconnectionFee, u"250,50"_s);
    // Client 1 is given a disconnection dated 25 January and pod 0, so the client menu offers
    // "Подключить сегодня".
    db()->exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (1, '2026-01-25', '9999-12-31')"_s);
    db()->exec(u"UPDATE VevoR SET pod = 0"_s);
    auto w = makeWindow(Prompter::Answer::Yes);
    QString header, base, extra;
    whenShown([&](QWidget* modal) {
        auto* form = qobject_cast<PaymentFormWindow*>(modal);
        header = form->headerText();
        auto* baseField = form->findChild<QLineEdit*>(u"base"_s);
        base = baseField->text();
        extra = form->findChild<QLineEdit*>(u"extra"_s)->text();
        QTest::keyClick(baseField, Qt::Key_Return);
    });
    // The reconnect action is found by its text among the client menu's actions.
    QMenu* menu = w->findChild<QMenu*>(u"clientMenu"_s);
    QAction* reconnect = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == u"Подключить сегодня")
            reconnect = a;
    QVERIFY(reconnect);
    // The action opens the fee form modally, and Return stores it as shown: base 0 and extra equal
    // to the fee.
    reconnect->trigger();
    QCOMPARE(header, u"Клиент Петров Пётр Ильич\nвносит плату за подключение в размере"_s);
    QCOMPARE(base, u"0,00"_s);
    QCOMPARE(extra, u"250,50"_s);
    // The fee is booked against February 2026, the month of the fixed clock.
    QCOMPARE(payments(*db()).last(), u"1|2026|Февраль|0,00|250,50|0,00|"_s);
    // The reconnection itself is stored, and no charge was added for the fee.
    QCOMPARE(db()->scalar(u"SELECT Date_pod FROM Otkluch"_s).toString(), u"2026-02-11"_s);
    // Nach still holds only January's charge from init.
    QCOMPARE(db()->scalar(u"SELECT count(*) FROM Nach"_s).toInt(), 1);
}

QTEST_MAIN(TestPaymentFormWindow)
#include "tst_paymentformwindow.moc"
