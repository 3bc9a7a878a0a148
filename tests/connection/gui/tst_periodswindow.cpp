// The window "Периоды отключения" on a real database, on the offscreen platform: its buttons
// with a scripted period dialog, its two check boxes, the view-only mode and the rights.
#include "common/prompter.h"
#include "connection/gui/periodswindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <deque>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Drives a PeriodsWindow over a real Workplace database with a fixed clock, a scripted prompter
// and a scripted period editor. Each test checks what the buttons, the today commands and the
// check boxes leave in the grid, in the pod column of the test client, in the prompter's logs and
// in the window's signals. init builds a fresh workplace with one client before each test, and
// cleanup tears it down. The helper window() wires the context, the editor and the client. Only
// periodDialogTakesKeysInTheDateOfTheCommand skips the editor, so the window's own dialog opens
// and a queued timer types into it. Today matches m_clock, so the dates the window proposes can be
// predicted.
const QDate Today(2026, 5, 15);

// Answers the period dialog from a queue and records how it was opened.
struct ScriptedEditor {
    std::deque<std::optional<std::pair<QDate, QDate>>> answers;
    // Every opening is logged, including ones whose answer is refused, and the tests compare
    // either the whole list or its last item.
    QStringList opened; // "add|change from to"

    // The lambda captures this, so the editor it returns must not outlive this object; m_editor
    // lives in the test object and init only reassigns it.
    PeriodsWindow::PeriodEditor editor()
    {
        return [this](PeriodsWindow::EditMode mode, const QDate& from, const QDate& to)
                   -> std::optional<std::pair<QDate, QDate>> {
            opened << (mode == PeriodsWindow::EditMode::Add ? u"add "_s : u"change "_s) + from.toString(Qt::ISODate)
                          + u' ' + to.toString(Qt::ISODate);
            if (answers.empty())
                return std::nullopt;
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

// Joins columns 0 and 1 of each model row with a hyphen in model order, so a period reads as
// "01.05.2026-31.12.9999".
QStringList rows(QTableView* grid)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, 0).data().toString() + u'-' + grid->model()->index(r, 1).data().toString();
    return out;
}

// True when column 0 of the row has any background set; the tests expect it on the open period
// ending 31.12.9999 and not once that period is closed.
bool highlighted(QTableView* grid, int row)
{
    return grid->model()->index(row, 0).data(Qt::BackgroundRole).isValid();
}

} // namespace

class TestPeriodsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttonsAddEndChangeAndDelete();
    void refusalsKeepTheDialogOpen();
    void withoutTheRightNothingOpens();
    void todayCommands();
    void missingTableIsCreatedOnShowing();
    void checkBoxes();
    void viewOnlyDisablesEditing();
    void periodDialogTakesKeysInTheDateOfTheCommand_data();
    void periodDialogTakesKeysInTheDateOfTheCommand();

private:
    // Builds a window on the shared session and prompter, rooted at the workplace's home folder,
    // with the scripted editor in place of the period dialog.
    std::unique_ptr<PeriodsWindow> window(bool viewOnly = false)
    {
        PeriodsWindow::Context c;
        c.session = m_session.get();
        c.prompter = &m_prompter;
        c.programFolder = m_place->home();
        c.viewOnly = viewOnly;
        auto w = std::make_unique<PeriodsWindow>(c);
        w->setPeriodEditor(m_editor.editor());
        w->setClient(m_client);
        return w;
    }
    // The tests expect pod to be 0 while a period covering Today is open and 1 otherwise: the
    // 01.05–10.05 period gives 1, and 02.05–20.05 gives 0.
    bool pod() { return m_session->db().scalar(u"SELECT pod FROM VevoR WHERE Numba = ?"_s, {m_client}).toInt() == 1; }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    ScriptedEditor m_editor;
    // Fixed at 10:00 on Today, so the session and the expectations agree on the current day.
    FixedClock m_clock{QDateTime(Today, QTime(10, 0))};
    int m_client = 0;
};

// Inserts the client through a separate connection that closes at the end of the inner block,
// before the session opens. It then resets the prompter to answer Yes and empties the editor's
// queue and log.
void TestPeriodsWindow::init()
{
    m_place = std::make_unique<Workplace>();
    {
        auto db = Database::open(m_place->databasePath());
        db->exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, pod) VALUES ('Петров', 'Пётр', 'Ильич', 1)"_s);
        m_client = db->scalar(u"SELECT last_insert_rowid()"_s).toInt();
    }
    m_session = m_place->open(m_clock);
    m_session->flags().journalToFile = false;
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    m_editor = ScriptedEditor();
}

// The session was opened from the workplace, so it is reset first.
void TestPeriodsWindow::cleanup()
{
    m_session.reset();
    m_place.reset();
}

void TestPeriodsWindow::buttonsAddEndChangeAndDelete()
{
    auto w = window();
    w->show();
    QSignalSpy changed(w.get(), &PeriodsWindow::periodsChanged);
    QVERIFY(rows(w->grid()).isEmpty());

    // "Отключить": the dialog proposes today and the open end.
    m_editor.answers.push_back(std::make_pair(QDate(2026, 5, 1), QDate(9999, 12, 31)));
    w->disconnectButton()->click();
    QCOMPARE(m_editor.opened, QStringList{u"add 2026-05-15 9999-12-31"_s});
    QCOMPARE(rows(w->grid()), QStringList{u"01.05.2026-31.12.9999"_s});
    QVERIFY(highlighted(w->grid(), 0));
    QVERIFY(!pod());
    // periodsChanged carries the client id as its first argument.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), m_client);

    // "Подключить": the open period, for the user to enter the reconnection day.
    m_editor.answers.push_back(std::make_pair(QDate(2026, 5, 1), QDate(2026, 5, 10)));
    w->reconnectButton()->click();
    QCOMPARE(m_editor.opened.last(), u"change 2026-05-01 9999-12-31"_s);
    QCOMPARE(rows(w->grid()), QStringList{u"01.05.2026-10.05.2026"_s});
    QVERIFY(!highlighted(w->grid(), 0));
    QVERIFY(pod());

    // Nothing left to reconnect.
    const int opened = m_editor.opened.size();
    w->reconnectButton()->click();
    QCOMPARE(m_editor.opened.size(), opened);
    QCOMPARE(m_prompter.errors, QStringList{u"Невозможно подключить неотключенного клиента!"_s});

    // "Изменить запись" opens the selected period.
    m_editor.answers.push_back(std::make_pair(QDate(2026, 5, 2), QDate(2026, 5, 20)));
    w->grid()->selectRow(0);
    w->changeButton()->click();
    QCOMPARE(m_editor.opened.last(), u"change 2026-05-01 2026-05-10"_s);
    QCOMPARE(rows(w->grid()), QStringList{u"02.05.2026-20.05.2026"_s});
    QVERIFY(!pod());

    // "Удалить запись": at once, without a question.
    w->grid()->selectRow(0);
    w->deleteButton()->click();
    QVERIFY(rows(w->grid()).isEmpty());
    QVERIFY(pod());
    QVERIFY(m_prompter.asked.isEmpty());
    // Four emissions come from add, reconnect, change and delete; the refused reconnect emits
    // nothing.
    QCOMPARE(changed.count(), 4);

    // Following another client, and no client at all.
    w->setClient(0);
    // opened was counted before the change step, whose single opening makes up the +1, so with
    // client 0 the disconnect button opens nothing.
    w->disconnectButton()->click();
    QCOMPARE(m_editor.opened.size(), opened + 1);
}

void TestPeriodsWindow::refusalsKeepTheDialogOpen()
{
    m_session->db().exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, '2026-03-01', '2026-03-10')"_s,
                         {m_client});
    auto w = window();
    w->show();
    // Reversed, then overlapping, then cancelled: the dialog comes back with what was typed.
    m_editor.answers = {std::make_pair(QDate(2026, 4, 10), QDate(2026, 4, 1)),
                        std::make_pair(QDate(2026, 3, 5), QDate(2026, 3, 20)), std::nullopt};
    // One click works through all three answers. The reversed pair and the pair overlapping the
    // seeded 01.03–10.03 row are each refused with an error, and the dialog reopens with the typed
    // dates. The nullopt then ends it, so only the seeded row remains.
    w->disconnectButton()->click();
    QCOMPARE(m_editor.opened, (QStringList{u"add 2026-05-15 9999-12-31"_s, u"add 2026-04-10 2026-04-01"_s,
                                           u"add 2026-03-05 2026-03-20"_s}));
    QCOMPARE(m_prompter.errors,
             (QStringList{u"Обидеть программиста может каждый. Не нужно подключать клиента раньше, чем Вы его отключили!"_s,
                          u"Клиент не может быть отключен дважды в один и тот же промежуток времени!"_s}));
    QCOMPARE(rows(w->grid()), QStringList{u"01.03.2026-10.03.2026"_s});
}

void TestPeriodsWindow::withoutTheRightNothingOpens()
{
    m_session->db().exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, '2026-05-01', '9999-12-31')"_s,
                         {m_client});
    UserRights rights = UserRights::all();
    rights.set(Right::EditPeriods, false);
    // With every right except EditPeriods, each of the four buttons informs once and opens
    // nothing, and disconnectToday also returns false.
    m_session->setLogin(u"Кассир"_s, rights);
    auto w = window();
    w->show();
    w->grid()->selectRow(0);
    for (QPushButton* b : {w->disconnectButton(), w->reconnectButton(), w->changeButton(), w->deleteButton()})
        b->click();
    QVERIFY(m_editor.opened.isEmpty());
    QCOMPARE(m_prompter.informed,
             QStringList(4, u"Вы не имеете полномочий на отключение/подключение клиентов, обратитесь к администратору программы."_s));
    QCOMPARE(rows(w->grid()), QStringList{u"01.05.2026-31.12.9999"_s});
    QVERIFY(!w->disconnectToday());
}

void TestPeriodsWindow::todayCommands()
{
    auto w = window();
    w->show();
    QSignalSpy changed(w.get(), &PeriodsWindow::periodsChanged);
    // With no open period, reconnectToday fails with an error that names the surname. The today
    // commands never open the editor: they write Today as the start of a new period, then as the
    // end of the open one.
    QVERIFY(!w->reconnectToday());
    QCOMPARE(m_prompter.errors, QStringList{u"Клиент Петров на данный момент не отключен!"_s});
    QVERIFY(w->disconnectToday());
    QCOMPARE(rows(w->grid()), QStringList{u"15.05.2026-31.12.9999"_s});
    QVERIFY(!pod());
    QVERIFY(w->reconnectToday());
    QCOMPARE(rows(w->grid()), QStringList{u"15.05.2026-15.05.2026"_s});
    QVERIFY(pod());
    QCOMPARE(changed.count(), 2);
    QVERIFY(m_editor.opened.isEmpty());
}

void TestPeriodsWindow::missingTableIsCreatedOnShowing()
{
    // Without Otkluch, show() informs once and recreates the table, after which a disconnect
    // succeeds with no error.
    m_session->db().exec(u"DROP TABLE Otkluch"_s);
    auto w = window();
    w->show();
    QCOMPARE(m_prompter.informed,
             QStringList{u"Сейчас структура базы будет изменена для использования в этой версии программы \"Tarvena\"!"_s});
    QVERIFY(m_session->db().tableExists(u"Otkluch"_s));
    m_editor.answers.push_back(std::make_pair(QDate(2026, 5, 1), QDate(9999, 12, 31)));
    w->disconnectButton()->click();
    QCOMPARE(m_prompter.errors, QStringList{});
    QCOMPARE(rows(w->grid()), QStringList{u"01.05.2026-31.12.9999"_s});
}

void TestPeriodsWindow::checkBoxes()
{
    auto w = window();
    // The signal carries the filter value and a caption; the caption is empty for All.
    QSignalSpy filter(w.get(), &PeriodsWindow::connectedFilterChanged);
    // The boxes persist to Tarvena.ini in the home folder, under the section filtr with the keys
    // checkbox1 and checkbox2.
    IniFile ini(m_place->home() + u"Tarvena.ini"_s);

    w->onlyDisconnectedBox()->click();
    QVERIFY(w->onlyDisconnectedBox()->isChecked());
    QCOMPARE(w->connectedFilter(), ClientFilter::Connected::OnlyDisconnected);
    QCOMPARE(filter.last().at(1).toString(), u"Просмотр отключенных клиентов"_s);
    QVERIFY(ini.readBool(u"filtr"_s, u"checkbox1"_s, false));

    // The other box clears the first.
    w->onlyConnectedBox()->click();
    QVERIFY(!w->onlyDisconnectedBox()->isChecked());
    QCOMPARE(w->connectedFilter(), ClientFilter::Connected::OnlyConnected);
    QCOMPARE(filter.last().at(0).value<ClientFilter::Connected>(), ClientFilter::Connected::OnlyConnected);
    QCOMPARE(filter.last().at(1).toString(), u"Просмотр подключенных клиентов"_s);
    QVERIFY(!ini.readBool(u"filtr"_s, u"checkbox1"_s, true));
    QVERIFY(ini.readBool(u"filtr"_s, u"checkbox2"_s, false));
    QCOMPARE(ClientFilter::load(ini).connected, ClientFilter::Connected::OnlyConnected);

    // Clicking the ticked box again unticks it and returns the filter to All.
    w->onlyConnectedBox()->click();
    QCOMPARE(w->connectedFilter(), ClientFilter::Connected::All);
    QCOMPARE(filter.last().at(1).toString(), QString());
    QCOMPARE(ClientFilter::load(ini).connected, ClientFilter::Connected::All);
    QCOMPARE(filter.count(), 3);

    // Restoring the state at start ticks the box without announcing it.
    w->setConnectedFilter(ClientFilter::Connected::OnlyDisconnected);
    QVERIFY(w->onlyDisconnectedBox()->isChecked());
    QVERIFY(!w->onlyConnectedBox()->isChecked());
    QCOMPARE(filter.count(), 3);
}

void TestPeriodsWindow::viewOnlyDisablesEditing()
{
    auto w = window(true);
    w->show();
    for (QPushButton* b : {w->disconnectButton(), w->reconnectButton(), w->changeButton(), w->deleteButton()})
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QVERIFY(w->onlyDisconnectedBox()->isEnabled());
    QVERIFY(w->onlyConnectedBox()->isEnabled());
    // Switching view-only off re-enables all four buttons; the check boxes stay enabled in both
    // modes.
    w->setViewOnly(false);
    for (QPushButton* b : {w->disconnectButton(), w->reconnectButton(), w->changeButton(), w->deleteButton()})
        QVERIFY(b->isEnabled());
}

void TestPeriodsWindow::periodDialogTakesKeysInTheDateOfTheCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("stored");
    // "Отключить" is about the disconnection day, "Подключить" about the reconnection day.
    QTest::newRow("Отключить") << u"disconnect"_s << u"disconnectionDay"_s << u"03.06.2026-31.12.9999"_s;
    QTest::newRow("Подключить") << u"reconnect"_s << u"reconnectionDay"_s << u"01.05.2026-03.06.2026"_s;
}

void TestPeriodsWindow::periodDialogTakesKeysInTheDateOfTheCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, focused);
    QFETCH(QString, stored);
    if (command == u"reconnect"_s)
        m_session->db().exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, '2026-05-01', '9999-12-31')"_s,
                             {m_client});
    PeriodsWindow::Context c;
    c.session = m_session.get();
    c.prompter = &m_prompter;
    // With no setPeriodEditor call, clicking opens the window's modal dialog, and click() does not
    // return until that dialog closes.
    PeriodsWindow w(c); // the real period dialog
    w.setClient(m_client);
    w.show();
    QString focusName;
    // The zero-delay timer fires inside the modal dialog's event loop, after the dialog is up, and
    // presses Return to let click() return.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QWidget* f = QApplication::focusWidget();
        QVERIFY(f);
        // The key events go where a person's keys go: to the focused field.
        focusName = qobject_cast<QDateEdit*>(f) ? f->objectName() : f->parentWidget()->objectName();
        // Typing 03062026 sets the focused field to 03.06.2026. For disconnect that is the new
        // start, giving 03.06.2026-31.12.9999; for reconnect it is the end of the seeded 01.05
        // period.
        QTest::keyClicks(f, u"03062026"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    (command == u"disconnect"_s ? w.disconnectButton() : w.reconnectButton())->click();
    QCOMPARE(focusName, focused);
    QCOMPARE(m_prompter.errors, QStringList{});
    QCOMPARE(rows(w.grid()), QStringList{stored});
}

QTEST_MAIN(TestPeriodsWindow)
#include "tst_periodswindow.moc"
