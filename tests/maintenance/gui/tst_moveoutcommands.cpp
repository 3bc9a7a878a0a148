// The submenu of old data under "Сервис", offscreen with the real dialogs: the year is typed
// into the input box, a stray Enter on the question moves nothing, Yes moves the year and the
// window rereads.
#include "common/progress.h"
#include "maintenance/gui/moveoutcommands.h"
#include "maintenance/moveout.h"
#include "register/gui/guiprompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

using namespace TestSupport;

namespace {
// Acts on each modal dialog as it comes up, one step per dialog, as a person at the keyboard.
class Keyboard : public QObject {
public:
    using Step = std::function<void(QWidget* dialog)>;
    // A 20 ms timer polls for the active modal widget. Each newly shown, visible modal takes the
    // next step in order, and nothing happens once the steps run out. Polling is needed because a
    // modal dialog runs its own event loop inside trigger(), where the test code cannot act, while
    // timer events still arrive.
    explicit Keyboard(std::deque<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        m_timer.callOnTimeout(this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // m_last stops one dialog from taking two steps, however long it stays up.
            if (!modal || modal == m_last || m_steps.empty() || !modal->isVisible())
                return;
            m_last = modal;
            // Keys go where a person's would: to the focused widget of the active dialog.
            modal->activateWindow();
            // Keys only reach the focused widget of an active window. On a timeout this only
            // warns, and the step still runs.
            if (!QTest::qWaitForWindowActive(modal))
                qWarning("dialog not active");
            // The step is moved out and popped before it runs, so a dialog it opens in turn is
            // matched with the following step.
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            step(modal);
        });
        m_timer.start();
    }
    // True once every step has run. Tests check it after trigger() to prove that each expected
    // dialog appeared.
    bool done() const { return m_steps.empty(); }

private:
    std::deque<Step> m_steps;
    // A QPointer becomes null when the dialog is deleted, so a later dialog at the same address is
    // not mistaken for the one already handled.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Prefers the application's focus widget, then the dialog's own focus widget, and falls back to
// the dialog itself.
QWidget* focused(QWidget* dialog)
{
    if (QWidget* w = QApplication::focusWidget())
        return w;
    return dialog->focusWidget() ? dialog->focusWidget() : dialog;
}

void type(QWidget* dialog, const QString& text)
{
    // The focus is looked up again for Return, after the text has been typed.
    QTest::keyClicks(focused(dialog), text);
    QTest::keyClick(focused(dialog), Qt::Key_Return);
}

void press(QWidget* dialog, Qt::Key key)
{
    QTest::keyClick(focused(dialog), key);
}
} // namespace

class TestMoveOutCommands : public QObject {
    Q_OBJECT
private slots:
    void typedYearAndAnswerDecide();
};

void TestMoveOutCommands::typedYearAndAnswerDecide()
{
    Workplace place;
    auto session = place.open();
    session->flags().journalToFile = false;
    session->db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Varopl) VALUES ('Первый', 1)"));
    // Client 1 has one charge in 2023 and one in 2024, so moving 2023 should move exactly one row
    // from Nach.
    session->db().exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2023, 'Май', 300, 0, 0), "
                                      "(1, 2024, 'Май', 300, 0, 0)"));

    QMainWindow window;
    QMenu* service = window.menuBar()->addMenu(QStringLiteral("Сервис"));
    GuiPrompter prompter(&window);
    int rereads = 0;
    // The host wires the commands to this bare window. Progress callbacks do nothing, and
    // `changed` counts how often the window would reread.
    MoveOutCommands::Host host;
    host.window = &window;
    host.prompter = [&] { return &prompter; };
    host.session = [&] { return session.get(); };
    host.progress = []() -> Progress& { return Progress::none(); };
    host.startProgress = [](const QString&) {};
    host.finishProgress = [] {};
    host.changed = [&] { ++rereads; };
    // Parented to the window, which deletes it.
    auto* commands = new MoveOutCommands(host, &window);
    QMenu* sub = commands->install(service);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList captions;
    for (QAction* a : sub->actions())
        captions << a->text();
    QCOMPARE(sub->title(), QStringLiteral("Вывести устаревшие данные в отдельную базу"));
    QCOMPARE(captions, (QStringList{QStringLiteral("за первое полугодие любого года"),
                                    QStringLiteral("за второе полугодие любого года"), QStringLiteral("за год")}));
    QAction* year = sub->findChild<QAction*>(QStringLiteral("moveOutYear"));
    QVERIFY(year);
    // Where the moved year is expected: a VevoR.mdb in a "2023" subfolder of the workplace.
    const QString copy = place.folder() + QStringLiteral("2023/VevoR.mdb");
    // Counts the 2023 charges that still have naznn = ' ' in the working database.
    const auto charges2023 = [&] {
        return session->db().scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE god = 2023 AND naznn = ' '")).toInt();
    };

    // A stray Enter on the question is No: nothing moves.
    QString prompt;
    QString question;
    {
        // First dialog: the year input box, whose label is recorded before "2023" and Return are
        // typed. Second dialog: the question, whose text is recorded before Return is pressed on
        // its focused button.
        Keyboard keys({[&](QWidget* d) {
                           if (auto* input = qobject_cast<QInputDialog*>(d))
                               prompt = input->labelText();
                           type(d, QStringLiteral("2023"));
                       },
                       [&](QWidget* d) {
                           if (auto* box = qobject_cast<QMessageBox*>(d))
                               question = box->text();
                           press(d, Qt::Key_Return);
                       }});
        year->trigger();
        QVERIFY(keys.done());
    }
    QCOMPARE(prompt, MoveOut::yearPrompt(MoveOut::Span::Year));
    QVERIFY2(question.startsWith(MoveOut::folderNotice(MoveOut::Scope{2023, MoveOut::Span::Year})), qPrintable(question));
    // The question states how many Nach rows would move: one.
    QVERIFY2(question.contains(QStringLiteral("(Nach): 1")), qPrintable(question));
    QCOMPARE(charges2023(), 1);
    QVERIFY(!QFileInfo::exists(copy));
    // No reread, because nothing moved.
    QCOMPARE(rereads, 0);

    // A year with a letter is refused with the system's message.
    QString refusal;
    {
        // "20O5" holds the letter O, so the year is refused. Return dismisses the message box.
        Keyboard keys({[&](QWidget* d) { type(d, QStringLiteral("20O5")); },
                       [&](QWidget* d) {
                           if (auto* box = qobject_cast<QMessageBox*>(d))
                               refusal = box->text();
                           press(d, Qt::Key_Return);
                       }});
        year->trigger();
        QVERIFY(keys.done());
    }
    QCOMPARE(refusal, MoveOut::badYearMessage());

    // Tab to Yes and press it: the year moves, the notice of success comes, the window rereads.
    QString notice;
    {
        // Tab must land on the Yes button (the check is case-insensitive), and Space presses it.
        // The third dialog is the notice of success.
        Keyboard keys({[&](QWidget* d) { type(d, QStringLiteral("2023")); },
                       [&](QWidget* d) {
                           press(d, Qt::Key_Tab);
                           auto* yes = qobject_cast<QPushButton*>(focused(d));
                           QVERIFY(yes && yes->text().contains(QStringLiteral("Yes"), Qt::CaseInsensitive));
                           press(d, Qt::Key_Space);
                       },
                       [&](QWidget* d) {
                           if (auto* box = qobject_cast<QMessageBox*>(d))
                               notice = box->text();
                           press(d, Qt::Key_Return);
                       }});
        year->trigger();
        QVERIFY(keys.done());
    }
    QCOMPARE(notice, MoveOut::successMessage());
    QCOMPARE(charges2023(), 0);
    QVERIFY(QFileInfo::exists(copy));
    // The copy holds the one 2023 charge, and the working database holds none.
    QCOMPARE(Database::open(copy)->scalar(QStringLiteral("SELECT count(*) FROM Nach")).toInt(), 1);
    QCOMPARE(rereads, 1);
}

QTEST_MAIN(TestMoveOutCommands)
#include "tst_moveoutcommands.moc"
