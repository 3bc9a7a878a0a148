// The window "Массовые изменения" on a real database, on the offscreen platform: finding and
// selecting clients with the keyboard, a bulk run on its worker thread while the window keeps
// handling events, "Отменить" of the progress window, the log in save/ and a data change.
#include "common/prompter.h"
#include "connection/gui/masschangescommands.h"
#include "connection/gui/masschangeswindow.h"
#include "register/clientlistmodel.h"
#include "register/gui/progresswindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Types text as key presses (QTest::keyClicks knows only ASCII).
void typeText(QWidget* w, const QString& text)
{
    // Each character is sent as a Key_unknown click that carries the character as its text, so
    // Cyrillic letters still reach the widget.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
} // namespace

class TestMassChangesWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void findAndSelectWithTheKeyboard();
    void runKeepsTheWindowResponsive();
    void cancelFromTheProgressWindow();
    void dataChangeRefreshesAndCloses();
    void titleClickAsksThenSorts();
    void menuCommandOpensOneModalWindow();
    void connectionByBalanceClearsTheDisconnectedMark();
    void askingConnectionOffersTheFee();

private:
    void openWindow();
    // Enough debtors that a run lasts long enough to be watched and cancelled; returns how many
    // debtors there are then.
    int addDebtors()
    {
        // The debtors already present are the three named clients at -10 and the 3000 odd-numbered
        // generated clients at -1, so after this insert the count is 3 + 3000 + 60000 = 63003.
        m_session->db().exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                             "INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dolg, pod, datakondog) "
                             "SELECT 'Ю' || i, 'Пётр', 'Ильич', 'Лесная', -1, 1, '9999-12-31' FROM n"_s);
        return count(u"SELECT count(*) FROM VevoR WHERE Dolg < 0"_s);
    }
    // Reads the first column of the first row as an int.
    int count(const QString& sql) { return m_session->db().scalar(sql).toInt(); }
    // Finds a button of the window by its object name.
    QPushButton* button(const char* name) { return m_window->findChild<QPushButton*>(QString::fromLatin1(name)); }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ClientListModel* m_model = nullptr;
    ProgressWindow* m_progress = nullptr;
    ScriptedPrompter* m_prompter = nullptr;
    MassChangesWindow* m_window = nullptr;
    // These fields record what the window asks of its host: opened files, sorted columns,
    // refreshes, cleared marks and offered fees; init resets them for every test.
    QStringList m_opened;
    QList<int> m_sorted;
    int m_refreshes = 0;
    int m_markCleared = 0;
    QList<int> m_feesOffered;
};

void TestMassChangesWindow::init()
{
    m_place = std::make_unique<Workplace>();
    {
        // This connection is destroyed at the closing brace, before the session opens the same
        // file.
        auto db = Database::open(m_place->databasePath());
        // The three named clients share one address and owe 10; the 6000 generated ones alternate
        // between a debt of 1 and a credit of 5.
        for (const char* name : {"Алексеев", "Борисов", "Борщёв"})
            db->exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Dolg, pod, datakondog) "
                     "VALUES (?, 'Иван', 'Ильич', 'Мира', '1', '2', -10, 1, '9999-12-31')"_s,
                     {QString::fromUtf8(name)});
        db->exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                 "INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dolg, pod, datakondog) "
                 "SELECT 'Я' || i, 'Пётр', 'Ильич', 'Лесная', CASE WHEN i % 2 = 1 THEN -1 ELSE 5 END, 1, '9999-12-31' FROM n"_s);
    }
    m_session = m_place->open();
    m_session->flags().journalToFile = false;
    m_model = new ClientListModel(this);
    m_model->load(m_session->db(), ClientFilter(), QDate::currentDate());
    m_progress = new ProgressWindow;
    // The prompter answers Yes to every question unless a test swaps it.
    m_prompter = new ScriptedPrompter(Prompter::Answer::Yes);
    m_opened.clear();
    m_sorted.clear();
    m_refreshes = 0;
    m_markCleared = 0;
    m_feesOffered.clear();
    openWindow();
}

void TestMassChangesWindow::cleanup()
{
    // The window is deleted first, because its host refers to the progress window, the prompter,
    // the model and the session deleted after it.
    delete m_window;
    delete m_progress;
    delete m_prompter;
    delete m_model;
    m_session.reset();
    m_place.reset();
}

void TestMassChangesWindow::openWindow()
{
    MassChangesWindow::Host h;
    h.session = [this] { return m_session.get(); };
    h.prompter = [this] { return m_prompter; };
    h.progress = m_progress;
    h.model = m_model;
    h.filter = [] { return ClientFilter(); };
    // The main list's current client is always number 3 here.
    h.currentClient = [] { return 3; };
    // A refresh is counted and reloads the model the way the main window would.
    h.refresh = [this] {
        ++m_refreshes;
        m_model->load(m_session->db(), ClientFilter(), QDate::currentDate());
    };
    // Paths are only recorded, and success is reported without opening anything.
    h.openFile = [this](const QString& path) {
        m_opened << path;
        return true;
    };
    h.sortList = [this](int column) { m_sorted << column; };
    h.clearDisconnectedMark = [this] { ++m_markCleared; };
    h.offerReconnectionFee = [this](int client) { m_feesOffered << client; };
    h.programFolder = m_place->home();
    m_window = new MassChangesWindow(std::move(h));
    m_window->show();
    // Waiting until the window is active makes the later key events reach the focused field.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TestMassChangesWindow::findAndSelectWithTheKeyboard()
{
    QCOMPARE(m_window->grid()->currentIndex().row(), 2); // the main list's current client
    m_window->findField()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_window->findField());
    // "бор" first matches "Борисов" in row 1, and the status line shows that client's full name
    // and address.
    typeText(QApplication::focusWidget(), u"бор"_s);
    QCOMPARE(m_window->statusLabel()->text(), u" Борисов Иван Ильич Мира дом 1 кв. 2"_s);
    QCOMPARE(m_window->grid()->currentIndex().row(), 1);
    // Return selects the found client and empties the search field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_window->selectionButton()->text(), u"Выделено 1 cтрок"_s);
    QVERIFY(m_window->findField()->text().isEmpty());
    // The upper-case "БОРЩ" still finds "Борщёв", and Enter selects just as Return does; "а" then
    // finds "Алексеев".
    typeText(QApplication::focusWidget(), u"БОРЩ"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    typeText(QApplication::focusWidget(), u"а"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_window->selectionButton()->text(), u"Выделено 3 cтрок"_s);
    // Clients are returned in the order they were selected: 2, 3, then 1.
    QCOMPARE(m_window->selectedClients(), (std::vector<int>{2, 3, 1}));

    // The selection list, then the run on the selected clients without the log: a notice.
    m_window->selectionButton()->click();
    // The selection button writes the list to a file and hands it to openFile.
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(QFileInfo::exists(m_opened.first()));
    QSignalSpy finished(m_window, &MassChangesWindow::runFinished);
    button("disconnectSelected")->click();
    // Without the log ticked, the run ends with a notice that gives the count, 3, and the main
    // list is refreshed once.
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_prompter->informed.last(),
             u"Отключено 3 пользователей, подробности можно глянуть в лог файле (если у Вас включено логирование базы)"_s);
    QCOMPARE(count(u"SELECT count(*) FROM VevoR WHERE pod = 0 AND Numba IN (1, 2, 3)"_s), 3);
    QCOMPARE(m_refreshes, 1);
}

void TestMassChangesWindow::runKeepsTheWindowResponsive()
{
    // With init's clients included, this is 63003.
    const int debtors = addDebtors();
    // Ticking "writeLog" makes the run write its log under save/ and open it afterwards.
    m_window->findChild<QCheckBox*>(u"writeLog"_s)->setChecked(true);
    int ticks = 0;
    int ticksWhileDisabled = 0;
    QStringList texts;
    QTimer timer;
    // The timer fires only while the event loop runs, so ticks counted while the window is
    // disabled show that the loop kept going during the run; distinct progress texts are collected
    // as they change.
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        if (!m_window->isEnabled())
            ++ticksWhileDisabled;
        if (m_progress->isVisible() && (texts.isEmpty() || texts.last() != m_progress->text()))
            texts << m_progress->text();
    });
    timer.start(5);
    QSignalSpy finished(m_window, &MassChangesWindow::runFinished);
    QTest::mouseClick(button("disconnectAll"), Qt::LeftButton);
    // Right after the click the run is in progress, the window is disabled and the progress window
    // is shown.
    QVERIFY(m_window->isRunning());
    QVERIFY(!m_window->isEnabled());
    QVERIFY(m_progress->isVisible());
    QVERIFY(finished.wait(60000));
    timer.stop();
    QCOMPARE(m_prompter->asked.first(), MassConnection::question());
    // The user-interface thread went on meanwhile: the timer ran and the progress moved.
    QVERIFY2(ticksWhileDisabled >= 3, qPrintable(QString::number(ticksWhileDisabled)));
    // At least one progress text below 100 % shows that progress was reported while the run was
    // under way.
    bool midway = false;
    for (const QString& t : std::as_const(texts))
        midway = midway || (t.startsWith(u"Обработано "_s) && t.endsWith(u" % записей."_s) && t != u"Обработано 100 % записей."_s);
    QVERIFY2(midway, qUtf8Printable(texts.join(u" | "_s)));
    QVERIFY(m_window->isEnabled());
    QVERIFY(!m_progress->isVisible());
    // The report is the first argument of the first runFinished emission.
    const auto report = finished.first().first().value<MassConnection::Report>();
    // Every debtor was disconnected, and the database count agrees with the report.
    QCOMPARE(report.done, debtors);
    QCOMPARE(count(u"SELECT count(*) FROM VevoR WHERE pod = 0"_s), debtors);
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(m_opened.first().startsWith(m_place->home() + u"save/massovoe_"_s));
    QVERIFY(QFileInfo::exists(m_opened.first()));
    QVERIFY(m_session->flags().dataChanged); // adopted from the worker's connection
}

void TestMassChangesWindow::cancelFromTheProgressWindow()
{
    const int debtors = addDebtors();
    QSignalSpy finished(m_window, &MassChangesWindow::runFinished);
    QTimer timer;
    // The first push button of the progress window is taken as "Отменить".
    QPushButton* cancel = m_progress->findChild<QPushButton*>();
    // Cancel is clicked only once a percentage is shown, so some clients are already done.
    connect(&timer, &QTimer::timeout, this, [&] {
        if (m_progress->isVisible() && m_progress->text().endsWith(u"% записей."_s) && cancel->isVisible())
            QTest::mouseClick(cancel, Qt::LeftButton);
    });
    timer.start(5);
    button("disconnectAll")->click();
    QVERIFY(finished.wait(60000));
    const auto report = finished.first().first().value<MassConnection::Report>();
    QVERIFY(report.cancelled);
    // A cancelled run keeps the clients it already changed: the database count equals the report's
    // done, which lies strictly between 0 and the number of debtors.
    QVERIFY(report.done > 0 && report.done < debtors);
    QCOMPARE(count(u"SELECT count(*) FROM VevoR WHERE pod = 0"_s), report.done);
}

void TestMassChangesWindow::dataChangeRefreshesAndCloses()
{
    auto* oldBranch = m_window->findChild<QLineEdit*>(u"oldTariff"_s);
    oldBranch->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), oldBranch);
    // The field takes only digits, so "1x" leaves "1".
    typeText(QApplication::focusWidget(), u"1x"_s); // letters are not taken
    QCOMPARE(oldBranch->text(), u"1"_s);
    m_window->findChild<QLineEdit*>(u"newTariff"_s)->setText(u"7"_s);
    button("changeTariff")->click();
    // Tariff 7 is not in the tariff table, so nothing changes and the window stays open.
    QCOMPARE(m_prompter->informed.last(), u"Варианта оплаты 7 нет в таблице тарифов: сначала добавьте тариф. Ничего не изменено."_s);
    QVERIFY(m_window->isVisible());

    auto* street = m_window->findChild<QLineEdit*>(u"newStreet"_s);
    m_window->findChild<QComboBox*>(u"oldStreet"_s)->setCurrentText(u"Мира"_s);
    street->setText(u"Новая"_s);
    button("changeStreet")->click();
    // All three clients on "Мира" move to "Новая"; the list is refreshed once and the window
    // closes.
    QCOMPARE(count(u"SELECT count(*) FROM VevoR WHERE Ulitca = 'Новая'"_s), 3);
    QCOMPARE(m_refreshes, 1);
    QVERIFY(!m_window->isVisible());
}

void TestMassChangesWindow::titleClickAsksThenSorts()
{
    QHeaderView* header = m_window->grid()->horizontalHeader();
    const int balance = ClientListModel::Balance;
    // The balance column is shown under the title "Балланс", while the full-name column is hidden.
    QVERIFY(!m_window->grid()->isColumnHidden(balance));
    QCOMPARE(m_window->grid()->model()->headerData(balance, Qt::Horizontal).toString(), u"Балланс"_s);
    QVERIFY(m_window->grid()->isColumnHidden(ClientListModel::FullName));
    // A prompter that answers No is swapped in, so the first title click only asks its question
    // and sorts nothing.
    auto* no = new ScriptedPrompter(Prompter::Answer::No);
    std::swap(m_prompter, no);
    // The click lands 5 pixels inside the balance column's title.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(balance) + 5, 5));
    QCOMPARE(m_prompter->asked, QStringList{u"Все ранее сделанные выделения будут сброшены. Продолжить?"_s});
    QVERIFY(m_sorted.isEmpty());
    // The Yes prompter is restored and the No one deleted; the second click then sorts by the
    // balance column.
    std::swap(m_prompter, no);
    delete no;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(balance) + 5, 5));
    QCOMPARE(m_sorted, QList<int>{balance});
}

void TestMassChangesWindow::menuCommandOpensOneModalWindow()
{
    QMainWindow main;
    QMenu* service = new QMenu(u"Сервис"_s, &main);
    MassChangesWindow::Host h;
    h.session = [this] { return m_session.get(); };
    h.prompter = [this] { return m_prompter; };
    h.model = m_model;
    h.programFolder = m_place->home();
    bool editable = true;
    // The lambda reads editable by reference, so each aboutToShow sees its current value.
    auto* commands = new MassChangesCommands(std::move(h), &main, [&] { return editable; });
    QAction* action = commands->install(service);
    QCOMPARE(action->text(), u"Массовое изменение"_s);
    for (const bool on : {false, true}) {
        editable = on;
        emit service->aboutToShow();
        // The action's enabled state follows editable each time the menu is about to show.
        QCOMPARE(action->isEnabled(), on);
    }
    action->trigger();
    MassChangesWindow* first = commands->window();
    QVERIFY(first && first->isVisible());
    // The window is application-modal, so the main window cannot be used while it is open.
    QCOMPARE(first->windowModality(), Qt::ApplicationModal);
    QCOMPARE(first->windowTitle(), u"Массовые изменения"_s);
    action->trigger(); // brought to the front, not opened twice
    QCOMPARE(commands->window(), first);
    QCOMPARE(main.findChildren<MassChangesWindow*>().size(), 1);
    m_model->clear();
    emit service->aboutToShow();
    // The list is emptied while editable is still true, and the action is disabled anyway.
    QVERIFY(!action->isEnabled()); // nothing to change in an empty list
}

// The connection of all clients above a balance unticks "Показать только отключенных" of the
// periods window when it ends; the disconnection leaves it.
void TestMassChangesWindow::connectionByBalanceClearsTheDisconnectedMark()
{
    QSignalSpy finished(m_window, &MassChangesWindow::runFinished);
    // The same spy is reused: each wait returns on the next runFinished emission.
    button("disconnectAll")->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_markCleared, 0);
    button("connectAll")->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_markCleared, 1);
}

// "Спрашивать" of the connection row: each client connected on Yes is offered his reconnection
// fee, as after "Подключить сегодня".
void TestMassChangesWindow::askingConnectionOffersTheFee()
{
    // Client 5 (balance 5) was disconnected in 2020.
    m_session->db().exec(u"UPDATE VevoR SET pod = 0 WHERE Numba = 5"_s);
    // An open disconnection record with Date_pod 9999-12-31 makes client 5 the only disconnected
    // client.
    m_session->db().exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (5, '2020-01-01', '9999-12-31')"_s);
    button("askConnect")->click();
    // One question is asked for that client; on Yes he is reconnected and offered his fee.
    QCOMPARE(m_prompter->asked.filter(u"Подключить клиента "_s).size(), 1);
    QCOMPARE(m_feesOffered, QList<int>{5});
    QCOMPARE(count(u"SELECT pod FROM VevoR WHERE Numba = 5"_s), 1);
}

QTEST_MAIN(TestMassChangesWindow)
#include "tst_masschangeswindow.moc"
