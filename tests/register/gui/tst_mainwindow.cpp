// The main window on a small fixture database, on the offscreen platform.
#include "common/prompter.h"
#include "register/chargelistmodel.h"
#include "register/clientlistmodel.h"
#include "register/gui/footerbar.h"
#include "register/gui/clientrowdelegate.h"
#include "register/gui/guiprompter.h"
#include "register/gui/mainwindow.h"
#include "register/gui/translations.h"
#include "connection/gui/periodswindow.h"
#include "safety/gui/loginwindow.h"
#include "safety/users.h"
#include "register/paymentlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <cmath>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace TestSupport;

namespace {
// Types text as key presses (QTest::keyClicks knows only ASCII).
void typeText(QWidget* w, const QString& text)
{
    // Each character goes out as a key click whose key code is Qt::Key_unknown and whose text is
    // that character, so Cyrillic text reaches the widget as typed text that it sees only through
    // the event's text.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Every window in these tests sees noon on 15 May 2026. The hints' "25 дней назад" follows from
// it: the last payment on 20 April leaves 10 days of April, plus 15 days of May, which is 25.
const FixedClock Clock15May(QDateTime(QDate(2026, 5, 15), QTime(12, 0)));

// Three clients; the second has two payments and two charges, the third nothing.
void fillFixture(Database& db)
{
    // A single tariff row, so the fixture's clients have a tariff to refer to.
    db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150, 'Базовый')"));
    // The tests treat the three clients as numbers 1 to 3 in this order. Their Dolg values give
    // three balance cases: 0; -50.5, shown as "-50,50" and marking Борисова as a debtor; and NULL,
    // which leaves the balance blank in the hints. Only Волков has house '7', and Мира is the
    // street of clients 2 and 3.
    db.exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Numdog, Varopl, Dolg, Prim) VALUES "
                           "('Абрамов', 'Олег', 'Ильич', 'Ленина', '1', '2', '001', 1, 0, ''),"
                           "('Борисова', 'Анна', 'Петровна', 'Мира', '5', '17', '002', 1, -50.5, 'Ключ у соседки'),"
                           "('Волков', 'Илья', 'Сергеевич', 'Мира', '7', '3', '003', 1, NULL, NULL)"));
    // Client 2's two payments feed its footer sums. OsPl is 150 + 99.5 = 249,50, DopPl is 0 + 50 =
    // 50,00 and Ostatok is 0 + 0.1 = 0,10. The April row of 20 April is the latest, so it heads
    // the list and fills the hint.
    db.exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, Polpl, VTPL) VALUES "
                           "(2, 2026, 'Март', '2026-03-05', 150, 0, 0, '11', 'Касса', 'kassir', '2026-03-05'),"
                           "(2, 2026, 'Апрель', '2026-04-20', 99.5, 50, 0.1, '12', 'Касса', 'kassir', '2026-04-20'),"
                           "(1, 2026, 'Апрель', '2026-04-02', 150, 0, 0, '9', 'Банк', 'kassir', '2026-04-02')"));
    // Client 2's charges add up to Os 150 + 150 = 300,00, Dop 50,00 and Peni 0,20. Client 3 has no
    // charge rows, so its charge count shows "0".
    db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES "
                           "(2, 2026, 'Апрель', 150, 50, 0.2), (2, 2026, 'Март', 150, 0, 0), (1, 2026, 'Апрель', 150, 0, 0)"));
}
} // namespace

// Each test starts from a fresh temporary program folder that init fills. A test runs one or more
// main windows on it, and they answer their questions through a scripted prompter.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void selectingAClientShowsItsPaymentsAndCharges();
    void emptyListShowsNoPayments();
    void viewOnlyDisablesEditing();
    void filterAndOrderSurviveARestart();
    void recentDatabasesKeepTheFourNewest();
    void closingOffersToUpdateTheBackupCopy();
    void restoredFilterIsShownInTheFields();
    void fromAFilterFieldToTheList_data();
    void fromAFilterFieldToTheList();
    void clientMenuFollowsTheClient();
    void clientMenuInViewOnlyCopy();
    void clientMenuInRestrictedMode();
    void deleteQuestionIsRussianAndDefaultsToNo();
    void messageTitles_data();
    void messageTitles();
    void gridTitlesAreReadable();
    void selectedDebtorRowIsReadable();
    void maximizedWindowStaysMaximized();
    void viewOnlyCopyShowsPeriodsWithoutEditing();

private:
    // Builds a window on m_home with the fixed clock. The prompter, which answers No by default,
    // is handed over before openAtStartup, so whatever the start reports or asks already reaches
    // it. The window owns the prompter; m_prompter only points at it so that tests can read what
    // was asked and told.
    std::unique_ptr<MainWindow> makeWindow(bool viewOnly = false)
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        c.viewOnly = viewOnly;
        c.clock = &Clock15May;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::No);
        m_prompter = prompter.get();
        w->setPrompter(std::move(prompter));
        w->openAtStartup();
        w->show();
        return w;
    }
    // Replaced in init before every test, so no test sees the files that another one left.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Ends with a slash, so file names are appended directly.
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

// Runs before each test: a new folder, a settings file whose currency "руб." ends every amount in
// the hints, and the fixture database in the folder itself.
void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    SettingsFile ini(m_home + QStringLiteral("Tarvena.ini"));
    ini.set(Keys::Currency, QStringLiteral("руб."));
    fillFixture(*createDatabase(m_dir->path()));
}

void TestMainWindow::selectingAClientShowsItsPaymentsAndCharges()
{
    auto w = makeWindow();
    QVERIFY(w->commandsEnabled());
    // Status section 1 carries the client count of the filtered list.
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 3"));
    QCOMPARE(w->clientView()->model()->index(1, ClientListModel::FullName).data().toString(),
             QStringLiteral("Борисова Анна Петровна"));
    // Amounts show a decimal comma and two places, so -50.5 becomes "-50,50".
    QCOMPARE(w->clientView()->model()->index(1, ClientListModel::Balance).data().toString(), QStringLiteral("-50,50"));

    w->clientView()->setFocus();
    // The list starts on its first row. One Down moves to row 2, whose client number is 2.
    QTest::keyClick(w->clientView(), Qt::Key_Down); // from the first client to the second
    QCOMPARE(w->currentClient(), 2);
    QAbstractItemModel* payments = w->paymentView()->model();
    QCOMPARE(payments->rowCount(), 2);
    // Payments are listed newest first, so April comes before March.
    QCOMPARE(payments->index(0, PaymentListModel::Month).data().toString(), QStringLiteral("Апрель")); // latest first
    QCOMPARE(payments->index(0, PaymentListModel::Base).data().toString(), QStringLiteral("99,50"));
    // The footer cells are the label, the row count, a label and then the OsPl, DopPl and Ostatok
    // sums of the rows shown. The remaining cells stay empty.
    QCOMPARE(w->paymentFooter()->texts(),
             (QStringList{QStringLiteral("записей-"), QStringLiteral("2"), QStringLiteral("сумма"), QStringLiteral("249,50"),
                          QStringLiteral("50,00"), QStringLiteral("0,10"), {}, {}, {}, {}, {}}));
    QCOMPARE(w->chargeView()->model()->rowCount(), 2);
    // The charge footer shows the count and then the Os, Dop and Peni sums: 300,00, 50,00 and 0,20
    // for client 2.
    QCOMPARE(w->chargeFooter()->texts(),
             (QStringList{QStringLiteral("Начислений-"), QStringLiteral("2"), QStringLiteral("300,00"), QStringLiteral("50,00"),
                          QStringLiteral("0,20"), {}}));
    // Built from the newest payment (April 2026, 20.04.2026, 99,50 / 50,00 / 0,10) and the
    // client's Dolg. The double period and the two spaces before the balance are part of the
    // expected text and must be kept as they are.
    QCOMPARE(w->paymentHint(),
             QStringLiteral("Последняя абон. плата за Апрель 2026 года поступила 20.04.2026 в размере аб. 99,50 руб. доп. "
                            "50,00 руб. пени 0,10 руб.. 25 дней назад, Баланс  -50,50 руб."));
    // Status section 4 carries the same sentence without the amounts.
    QCOMPARE(w->statusText(4),
             QStringLiteral("Последняя абон. плата за Апрель 2026 года поступила 20.04.2026. 25 дней назад, Баланс  -50,50 руб."));
    QCOMPARE(w->notes(), QStringLiteral("Ключ у соседки"));

    // Client 3 has no payments and a NULL balance. The text therefore says there are no payments
    // and leaves a blank where the balance would go.
    QVERIFY(w->selectClient(3));
    QCOMPARE(w->paymentView()->model()->rowCount(), 0);
    QCOMPARE(w->chargeFooter()->texts().value(1), QStringLiteral("0"));
    QCOMPARE(w->statusText(4), QStringLiteral("Оплаты отсутствуют. Баланс   руб."));
}

void TestMainWindow::emptyListShowsNoPayments()
{
    auto w = makeWindow();
    // Typing runs the filter. QTRY_COMPARE polls until the count changes, in case the search runs
    // after a delay.
    w->surnameFilter()->setFocus();
    typeText(w->surnameFilter(), QStringLiteral("Никого"));
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 0"));
    // With an empty list no client is current, and the current client reads 0.
    QCOMPARE(w->currentClient(), 0);
    QCOMPARE(w->paymentView()->model()->rowCount(), 0);
    QCOMPARE(w->paymentHint(), QStringLiteral("Оплаты отсутствуют. Баланс   руб."));
}

void TestMainWindow::viewOnlyDisablesEditing()
{
    // A window opened for viewing only runs on a read-only session.
    auto w = makeWindow(true);
    QVERIFY(w->session()->isReadOnly());
    // The twelve month buttons are found by object names "month" followed by digits, and every one
    // of them must be disabled.
    const auto months = w->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^month\\d+$")));
    QCOMPARE(months.size(), 12);
    for (QPushButton* b : months)
        QVERIFY(!b->isEnabled());
    // Browsing still works.
    QVERIFY(w->selectClient(2));
    QCOMPARE(w->paymentView()->model()->rowCount(), 2);
}

void TestMainWindow::filterAndOrderSurviveARestart()
{
    {
        // Each window lives in its own scope, so it closes and stores its state before the next
        // one starts on the same folder.
        auto w = makeWindow();
        // "ми" matches the street Мира of clients 2 and 3, although the stored name starts with a
        // capital letter.
        typeText(w->findChild<QLineEdit*>(QStringLiteral("filter_1")), QStringLiteral("ми")); // street, any case
        QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
        // Two clicks on the surname header. After the second one Волков is above Борисова, so the
        // list is in descending order.
        QTest::mouseClick(w->clientView()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(w->clientView()->horizontalHeader()->sectionViewportPosition(ClientListModel::Surname) + 5, 5));
        QTest::mouseClick(w->clientView()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(w->clientView()->horizontalHeader()->sectionViewportPosition(ClientListModel::Surname) + 5, 5));
        QCOMPARE(w->clientView()->model()->index(0, ClientListModel::Surname).data().toString(), QStringLiteral("Волков"));
        // This selection is the one the next start must bring back.
        QVERIFY(w->selectClient(2));
        w->close();
    }
    // A new window reads back the stored filter, the sort order and the current client.
    auto w = makeWindow();
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
    QCOMPARE(w->clientView()->model()->index(0, ClientListModel::Surname).data().toString(), QStringLiteral("Волков"));
    QCOMPARE(w->currentClient(), 2); // the client selected at the last close
}

void TestMainWindow::recentDatabasesKeepTheFourNewest()
{
    auto w = makeWindow();
    QStringList opened;
    // Opens six fresh databases in turn. Prepending each path keeps opened newest first, in the
    // same order as the recent list.
    for (int i = 0; i < 6; ++i) {
        const QString folder = m_dir->path() + QStringLiteral("/db%1").arg(i);
        createDatabase(folder);
        QVERIFY(w->openDatabase(folder + QStringLiteral("/VevoR.mdb")));
        QCOMPARE(m_prompter->informed.last(), QStringLiteral("Открыта база ") + folder + QStringLiteral("/VevoR.mdb"));
        opened.prepend(folder + QStringLiteral("/VevoR.mdb"));
    }
    const QStringList recent = w->recentDatabases();
    // Only the four newest are kept, db5 down to db2, in that order.
    QCOMPARE(recent.size(), 4);
    QCOMPARE(recent, opened.mid(0, 4));
    // A file that is not a database leaves the window without a database and says why.
    writeFile(m_dir->path() + QStringLiteral("/junk/VevoR.mdb"), "junk");
    QVERIFY(!w->openDatabase(m_dir->path() + QStringLiteral("/junk/VevoR.mdb")));
    QVERIFY(!w->commandsEnabled());
    QVERIFY(m_prompter->informed.last().contains(QStringLiteral("не является базой")));
}

void TestMainWindow::closingOffersToUpdateTheBackupCopy()
{
    // The Rezerv folder exists, so the backup copy has somewhere to go.
    QDir().mkpath(m_dir->path() + QStringLiteral("/Rezerv"));
    auto w = makeWindow();
    // Nothing stored yet: no question.
    QVERIFY(w->close());
    QVERIFY(m_prompter->asked.isEmpty());

    // The assignment destroys the first window before this one is used.
    w = makeWindow();
    // The change goes straight into the database and the flag is set by hand, so the close sees
    // unsaved data.
    w->session()->db().exec(QStringLiteral("UPDATE VevoR SET Prim = 'новое' WHERE Numba = 1"));
    w->session()->flags().dataChanged = true;
    auto cancel = std::make_unique<ScriptedPrompter>(Prompter::Answer::Cancel);
    ScriptedPrompter* asked = cancel.get();
    w->setPrompter(std::move(cancel));
    // Cancel makes close return false and leaves the session open.
    QVERIFY(!w->close()); // Cancel keeps the window and the database
    QCOMPARE(asked->asked, QStringList{QStringLiteral("Обновить резервную копию?")});
    QVERIFY(w->session());
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/Rezerv/VevoR.mdb")));

    // Yes makes close write the backup copy, and that copy carries the changed note.
    w->setPrompter(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->close());
    auto copy = Database::open(m_dir->path() + QStringLiteral("/Rezerv/VevoR.mdb"));
    QCOMPARE(copy->scalar(QStringLiteral("SELECT Prim FROM VevoR WHERE Numba = 1")).toString(), QStringLiteral("новое"));
    // The window is destroyed before the live file is opened again for the check.
    w.reset();
    auto live = Database::open(m_dir->path() + QStringLiteral("/VevoR.mdb"));
    QCOMPARE(live->scalar(QStringLiteral("SELECT count(*) FROM tehno WHERE deistvie = 2")).toInt(), 1);
}

void TestMainWindow::restoredFilterIsShownInTheFields()
{
    {
        auto w = makeWindow();
        // The street filter alone cuts the list to clients 2 and 3.
        typeText(w->findChild<QLineEdit*>(QStringLiteral("filter_1")), QStringLiteral("ми")); // street
        QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
        // The window's only checkbox. Ticking it leaves both remaining clients in the list.
        w->findChild<QCheckBox*>()->click(); // "С действующим договором"
        QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
        w->close();
    }
    // After a restart the list is filtered and the fields say by what.
    auto w = makeWindow();
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("filter_1"))->text(), QStringLiteral("ми"));
    // The surname field was never used, so it comes back empty.
    QCOMPARE(w->surnameFilter()->text(), QString());
    QVERIFY(w->findChild<QCheckBox*>()->isChecked());
    // The user sees the street and empties it: every client is back.
    QLineEdit* street = w->findChild<QLineEdit*>(QStringLiteral("filter_1"));
    street->setFocus();
    // Select-all and then Backspace empties the field, as a user would. Clearing the filter brings
    // back all three clients.
    street->selectAll();
    QTest::keyClick(street, Qt::Key_Backspace);
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 3"));
}

void TestMainWindow::fromAFilterFieldToTheList_data()
{
    // Keys are passed as int and cast back to Qt::Key in the test.
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
    QTest::newRow("Down") << int(Qt::Key_Down);
}

void TestMainWindow::fromAFilterFieldToTheList()
{
    QFETCH(int, key);
    auto w = makeWindow();
    // The window must be active for the focus checks, because QApplication::focusWidget reports
    // only inside the active window.
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QLineEdit* house = w->findChild<QLineEdit*>(QStringLiteral("filter_2"));
    house->setFocus();
    QCOMPARE(QApplication::focusWidget(), house);
    // House "7" matches only Волков, client 3.
    typeText(house, QStringLiteral("7"));
    // The key goes to whichever widget holds focus at that moment, which is the house field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(QApplication::focusWidget(), w->clientView());
    // The search ran at once, and the list's keys work from there.
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 1"));
    QCOMPARE(w->currentClient(), 3);
}

void TestMainWindow::clientMenuFollowsTheClient()
{
    {
        // The database is changed in its own scope, so its handle is released before the window
        // opens the file. Client 2 gets a disconnection period that starts on 1 May and has no
        // real end, and pod is 0 for client 2 and 1 for the others.
        auto db = Database::open(m_dir->path() + QStringLiteral("/VevoR.mdb"));
        db->exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (2, '2026-05-01', '9999-12-31')"));
        db->exec(QStringLiteral("UPDATE VevoR SET pod = CASE Numba WHEN 2 THEN 0 ELSE 1 END"));
    }
    auto w = makeWindow();
    auto* menu = w->findChild<QMenu*>(QStringLiteral("clientMenu"));
    QVERIFY(menu);
    // Looks up a menu action by its exact text and returns nullptr when no action has that text.
    const auto entry = [menu](const QString& text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    // Emits the view's context-menu signal as a right click would, waits for the menu to show,
    // then hides it. The entries' states are set when the menu opens, so each check must follow an
    // opening.
    const auto openMenu = [&] {
        emit w->clientView()->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    };
    // The entry is there before the menu has ever opened.
    QVERIFY(entry(QStringLiteral("Периоды отключений")));
    // Each command is offered for the client it fits, decided when the menu opens.
    QVERIFY(w->selectClient(1));
    openMenu();
    // Client 1 has pod 1, so only disconnecting is offered.
    QVERIFY(entry(QStringLiteral("Отключить сегодня"))->isEnabled());
    QVERIFY(!entry(QStringLiteral("Подключить сегодня"))->isEnabled());
    QVERIFY(w->selectClient(2));
    openMenu();
    // Client 2 has pod 0 and an open period, so only reconnecting is offered.
    QVERIFY(!entry(QStringLiteral("Отключить сегодня"))->isEnabled());
    QVERIFY(entry(QStringLiteral("Подключить сегодня"))->isEnabled());

    // "Периоды отключений" shows the periods of the current client.
    entry(QStringLiteral("Периоды отключений"))->trigger();
    // The periods window is found as a child of the main window, and it shows client 2, the
    // current client.
    auto* periods = w->findChild<PeriodsWindow*>();
    QVERIFY(periods);
    QVERIFY(periods->isVisible());
    QCOMPARE(periods->client(), 2);

    // Delete in the list asks the delete question; No keeps the client.
    w->clientView()->setFocus();
    // Key events reach the list only once the window is active.
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QVERIFY(w->selectClient(1));
    // The default prompter answers No, so the question is recorded with the client's surname and
    // the client count stays at 3.
    QTest::keyClick(w->clientView(), Qt::Key_Delete);
    QCOMPARE(m_prompter->asked, QStringList{QStringLiteral("Вы точно хотите удалить клиента Абрамов")});
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 3"));
    // With a prompter that answers Yes, the same key removes client 1.
    auto yes = std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes);
    w->setPrompter(std::move(yes));
    QTest::keyClick(w->clientView(), Qt::Key_Delete);
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
}

void TestMainWindow::clientMenuInViewOnlyCopy()
{
    auto w = makeWindow(true);
    auto* menu = w->findChild<QMenu*>(QStringLiteral("clientMenu"));
    // The menu is opened once so that its states are set, then hidden for the checks.
    emit w->clientView()->customContextMenuRequested(QPoint(5, 5));
    menu->hide();
    // Nothing of the pop-up can be started in a copy opened for viewing, the Delete key neither.
    QVERIFY(!menu->isEnabled());
    for (QAction* a : menu->actions())
        QVERIFY2(a->isSeparator() || !a->isEnabled(), qPrintable(a->text()));
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->clientView()->setFocus();
    // Delete asks no question and leaves all three clients in place.
    QTest::keyClick(w->clientView(), Qt::Key_Delete);
    QVERIFY(m_prompter->asked.isEmpty());
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 3"));
}

void TestMainWindow::clientMenuInRestrictedMode()
{
    {
        // The session in this scope sets up the users and closes before the window opens the
        // database. It gives the administrator a password, adds a cashier whose only right is
        // entering payments, and turns on the password question at start.
        auto session = openSession(m_dir->path(), m_home, Clock15May);
        Users::setPassword(*session, QStringLiteral("Администратор"), QStringLiteral("Ключ"));
        QVERIFY(Users::addUser(*session, QStringLiteral("Кассир"), QStringLiteral("secret")));
        UserRights payments;
        payments.set(Right::EnterPayments, true);
        Users::setRights(*session, QStringLiteral("Кассир"), payments);
        Users::setAskPasswordAtStart(*session, true);
    }
    // The cashier logs in at the start, as a person does.
    QTimer::singleShot(0, this, [] {
        auto* login = qobject_cast<LoginWindow*>(QApplication::activeModalWidget());
        QVERIFY(login);
        login->userBox()->setCurrentText(QStringLiteral("Кассир"));
        typeText(login->passwordField(), QStringLiteral("secret"));
        login->enterButton()->click();
    });
    auto w = makeWindow();
    QCOMPARE(w->session()->user(), QStringLiteral("Кассир"));
    auto* menu = w->findChild<QMenu*>(QStringLiteral("clientMenu"));
    // The cashier lacks the rights for any entry, so every action is hidden and the menu never
    // appears.
    for (QAction* a : menu->actions())
        QVERIFY2(!a->isVisible(), qPrintable(a->text()));
    emit w->clientView()->customContextMenuRequested(QPoint(5, 5));
    // Gives the menu 50 ms to appear before the check that it did not.
    QTest::qWait(50);
    QVERIFY(!menu->isVisible());
}

void TestMainWindow::deleteQuestionIsRussianAndDefaultsToNo()
{
    // The translations give the standard buttons their Russian texts, Да and Нет.
    QVERIFY(Translations::install(*qApp));
    auto w = makeWindow();
    // A real GuiPrompter replaces the scripted one, so an actual message box opens.
    w->setPrompter(std::make_unique<GuiPrompter>(w.get()));
    QVERIFY(w->selectClient(1));
    QString text, title, defaultText;
    QStringList buttons;
    // Runs inside the box's modal loop. It records the text, the title, the button texts without
    // '&' and the default button, then presses Return alone, which answers with the default
    // button.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        title = box->windowTitle();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text().remove(u'&');
        defaultText = box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString();
        QTest::keyClick(box, Qt::Key_Return); // Enter alone
    });
    // The click returns only after the box has closed.
    w->findChild<QPushButton*>(QStringLiteral("deleteClient"))->click();
    QCOMPARE(text, QStringLiteral("Вы точно хотите удалить клиента Абрамов"));
    QCOMPARE(title, QStringLiteral("Система защиты базы"));
    // Sorted, because the order of the buttons depends on the style.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    QCOMPARE(defaultText, QStringLiteral("Нет"));
    // Return picked the default, Нет, so the client is kept and can still be selected.
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 3")); // Enter answered No
    QVERIFY(w->selectClient(1));
}

void TestMainWindow::messageTitles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    // The checks that keep the data whole speak as the questions do; other notices carry the
    // program's name.
    QTest::newRow("question") << QStringLiteral("question") << QStringLiteral("Система защиты базы");
    QTest::newRow("notice of a check") << QStringLiteral("notice") << QStringLiteral("Система защиты базы");
    QTest::newRow("information") << QStringLiteral("inform") << QStringLiteral("Tarvena");
}

void TestMainWindow::messageTitles()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    // Boxes that carry the program's name read it from the application name.
    QApplication::setApplicationName(QStringLiteral("Tarvena"));
    // A plain widget serves as parent for the prompter's boxes.
    QWidget parent;
    GuiPrompter prompter(&parent);
    QString shown;
    // Records the title, then closes the box with its default button, or its first button when it
    // has none, so the prompter call returns.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->windowTitle();
        box->defaultButton() ? box->defaultButton()->click() : box->buttons().first()->click();
    });
    // kind chooses which of the three prompter calls opens the box.
    if (kind == QLatin1String("question"))
        prompter.ask(QStringLiteral("Обновить резервную копию?"), Prompter::Choices::YesNoCancel);
    else if (kind == QLatin1String("notice"))
        prompter.notice(QStringLiteral("Имеется незаконченная операция."));
    else
        prompter.inform(QStringLiteral("Открыта база"));
    QCOMPARE(shown, title);
}

void TestMainWindow::gridTitlesAreReadable()
{
    auto w = makeWindow();
    // The same header rules hold for the client, payment and charge grids.
    for (QTableView* grid : {w->clientView(), w->paymentView(), w->chargeView()}) {
        QHeaderView* header = grid->horizontalHeader();
        // A title too long for its column keeps its beginning.
        QCOMPARE(header->textElideMode(), Qt::ElideRight);
        QVERIFY(header->defaultAlignment() & Qt::AlignLeft);
        // Without widths of their own the columns are as wide as their titles.
        for (int c = 0; c < header->count(); ++c) {
            // Hidden columns and the client grid's Connected column are exempt from the width
            // check.
            if (grid->isColumnHidden(c) || (grid == w->clientView() && c == ClientListModel::Connected))
                continue;
            const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
            // On failure, the message names the column and gives its width next to its hint.
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(title + QStringLiteral(": %1 < %2").arg(header->sectionSize(c)).arg(header->sectionSizeHint(c))));
        }
    }
}

void TestMainWindow::selectedDebtorRowIsReadable()
{
    auto w = makeWindow();
    // Row 1 holds Борисова, whose Dolg of -50.5 makes her a debtor.
    QVERIFY(w->selectClient(2)); // Борисова owes 50,50
    const QModelIndex debtor = w->clientView()->model()->index(1, ClientListModel::Surname);
    QVERIFY(debtor.data(ClientListModel::DebtorRole).toBool());
    // The view's delegate must be a ClientRowDelegate, which is the type that colours debtors.
    auto* delegate = dynamic_cast<ClientRowDelegate*>(w->clientView()->itemDelegate());
    QVERIFY(delegate);
    // The option is built as the view would draw a selected cell, and the delegate then fills it
    // for the debtor.
    QStyleOptionViewItem option;
    option.initFrom(w->clientView());
    option.state |= QStyle::State_Selected;
    delegate->initStyleOption(&option, debtor);
    // WCAG contrast of the text drawn on a selected row against the selection: at least that of
    // the style's own selection (3:1), as for any other row.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double a = luminance(option.palette.color(QPalette::HighlightedText));
    const double b = luminance(option.palette.color(QPalette::Highlight));
    // The lighter luminance goes on top, which keeps the ratio between 1 and 21 whichever colour
    // is darker.
    const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
    // Not selected, the debtor is still marked by its colour.
    QStyleOptionViewItem plain;
    // With no selection state, the debtor's text colour is exactly the delegate's debtorColour.
    plain.initFrom(w->clientView());
    delegate->initStyleOption(&plain, debtor);
    QCOMPARE(plain.palette.color(QPalette::Text), delegate->debtorColour);
}

void TestMainWindow::maximizedWindowStaysMaximized()
{
    {
        // First start: the window is not maximized. Maximizing it and closing stores that state.
        auto w = makeWindow();
        QVERIFY(!w->isMaximized());
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QVERIFY(w->close());
    }
    {
        // Second start: the window comes back maximized. Restoring it to normal and closing stores
        // that again.
        auto w = makeWindow();
        QVERIFY(w->isMaximized());
        w->showNormal();
        QTRY_VERIFY(!w->isMaximized());
        QVERIFY(w->close());
    }
    // Third start: the window opens normal, as stored.
    auto w = makeWindow();
    QVERIFY(!w->isMaximized());
}

void TestMainWindow::viewOnlyCopyShowsPeriodsWithoutEditing()
{
    // In a copy opened for viewing, the service menu and its periods entry stay usable.
    auto w = makeWindow(true);
    QAction* periods = w->findChild<QAction*>(QStringLiteral("servicePeriods"));
    QVERIFY(periods);
    // The way to the window is open in a copy for viewing...
    QVERIFY(periods->isEnabled());
    QVERIFY(w->findChild<QMenu*>(QStringLiteral("serviceMenu"))->isEnabled());
    QVERIFY(w->selectClient(2));
    periods->trigger();
    auto* window = w->findChild<PeriodsWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->client(), 2);
    // ...and the window's four editing buttons are disabled.
    for (QPushButton* b : {window->disconnectButton(), window->reconnectButton(), window->changeButton(), window->deleteButton()})
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    // The "only disconnected" box stays enabled, so viewing can still be narrowed.
    QVERIFY(window->onlyDisconnectedBox()->isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
