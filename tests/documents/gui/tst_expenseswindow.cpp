// The window "Расходные ордера" offscreen on a real database: typing into the add/change window,
// the refusals that keep it open, the rights, deleting with the question, searching by number,
// ordering by a column and the print commands.
#include "common/prompter.h"
#include "documents/expenses.h"
#include "documents/gui/expensedialog.h"
#include "documents/gui/expenselistmodel.h"
#include "documents/gui/expenseswindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Each test gets a fresh workplace and session from init and loses them in cleanup, so orders
// added in one test never reach another. Printing goes to the hooks in window(), which record into
// m_printed and m_books instead of a printer.
class TestExpensesWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addByTypingIntoTheDialog();
    void refusedValueKeepsTheDialogOpen();
    void printAndSaveStoresThenPrints();
    void withoutTheRightNoDialog();
    void deleteAsksFirst();
    void searchAndOrdering();
    void printingAnEmptyList();

private:
    // The printing hooks record the order number, or the cash book day and opening balance such as
    // "06.03.2012 1500,50". The window is shown and made active so clicks and key presses reach
    // it. A window that does not activate only gives a warning, and the later checks fail instead.
    std::unique_ptr<ExpensesWindow> window()
    {
        ExpensesWindow::Printing printing;
        printing.order = [this](QWidget*, const ExpenseOrder& o) { m_printed << o.number; };
        printing.cashBook = [this](QWidget*, const QDate& day, Money opening) {
            m_books << day.toString(u"dd.MM.yyyy"_s) + u' ' + opening.toDisplay();
        };
        auto w = std::make_unique<ExpensesWindow>(*m_session, m_prompter, printing);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("the expense orders window did not become active");
        return w;
    }
    // Runs `steps` on the add/change window once it is up, while its event loop runs.
    void whenDialogOpens(std::function<void(ExpenseDialog&)> steps)
    {
        // A zero-delay timer fires only once an event loop runs. Here that is the modal dialog's
        // own loop, opened by the click that follows, so this must be called before the click that
        // opens the dialog; a direct call would run before the dialog exists.
        QTimer::singleShot(0, this, [steps] {
            auto* d = qobject_cast<ExpenseDialog*>(QApplication::activeModalWidget());
            if (!d) {
                QFAIL("no add/change window");
                return;
            }
            // A failed check returns from the steps only; the window must still close.
            [&] {
                QVERIFY(QTest::qWaitForWindowActive(d));
                steps(*d);
            }();
            // When the steps leave the dialog open, after a failed check or by design, rejecting
            // it ends its loop so the test's click returns instead of hanging.
            if (d->isVisible())
                d->reject();
        });
    }
    // Key presses carrying the text, Cyrillic too, on the field the user focused.
    static void keys(QWidget* widget, const QString& text)
    {
        // Each character is sent as its own click with Key_unknown and the character as the event
        // text, so the widget gets exactly that text whatever the keyboard layout.
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // The field's window is activated and the focus is waited for before typing. Select-all makes
    // the keys replace the old content rather than add to it. A failed QVERIFY here returns from
    // type only, not from the calling test.
    void type(QLineEdit* field, const QString& text)
    {
        field->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(field->window()));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->selectAll();
        keys(QApplication::focusWidget(), text);
    }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    QList<qint64> m_printed;
    QStringList m_books;
    // Sessions run on this fixed clock, which is why a new order's date is expected to be 6 March
    // 2012 and the cash book line starts with 06.03.2012.
    FixedClock m_clock{QDateTime(QDate(2012, 3, 6), QTime(11, 15))};
};

void TestExpensesWindow::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    // The tests check the journal through journalLines on the database, so the file journal is
    // switched off.
    m_session->flags().journalToFile = false;
    // Answers and recorded messages from an earlier test must not carry over.
    m_prompter = ScriptedPrompter();
    m_printed.clear();
    m_books.clear();
}

void TestExpensesWindow::cleanup()
{
    // The session goes before the workplace it was opened from.
    m_session.reset();
    m_place.reset();
}

void TestExpensesWindow::addByTypingIntoTheDialog()
{
    auto w = window();
    QString title;
    whenDialogOpens([&](ExpenseDialog& d) {
        title = d.windowTitle();
        QCOMPARE(d.numberField()->text(), u"1"_s); // the proposal of a fresh computer
        QTRY_COMPARE(QApplication::focusWidget(), d.numberField()); // where the window puts the user
        QCOMPARE(d.dateField()->date(), QDate(2012, 3, 6));
        // End puts the cursor after the proposed "1", so the typed "5" makes 15 instead of
        // replacing it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        keys(QApplication::focusWidget(), u"5"_s); // appended: "15"
        type(d.accountField(), u"71.1"_s);
        type(d.recipientField(), u"Сидоров"_s);
        // The decimal comma is read as 12 roubles 50 kopecks, which is the 1250 kopecks checked
        // below.
        type(d.amountField(), u"12,5"_s);
        type(d.noteField(), u"на кабель"_s);
        QTest::mouseClick(d.saveButton(), Qt::LeftButton);
    });
    // The modal dialog runs inside this click, so the checks after it see the state after the
    // dialog has closed.
    QTest::mouseClick(w->findChild<QPushButton*>(u"add"_s), Qt::LeftButton);
    QCOMPARE(title, u"Добавление расходного ордера"_s);
    QCOMPARE(w->model()->rowCount(), 1);
    QCOMPARE(w->current()->number, 15);
    QCOMPARE(w->current()->amount, Money::fromKopecks(1250));
    QCOMPARE(w->noteLabel()->text(), u"на кабель"_s);
    QVERIFY(m_printed.isEmpty());
    // The line holds number, account, amount with two decimals, recipient, date and note, in that
    // order.
    QCOMPARE(journalLines(m_session->db()).last(),
             u"Добавлен или изменен расходный ордер 15 71.1 12,50 Сидоров 06.03.2012 на кабель  "_s);

    // A double click on the list changes the order; its window shows it.
    whenDialogOpens([&](ExpenseDialog& d) {
        title = d.windowTitle();
        QCOMPARE(d.amountField()->text(), u"12,50"_s);
        type(d.amountField(), u"13"_s);
        d.amountField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the default button saves
    });
    // The single click selects the row in column 1, then the double click opens the change window
    // for it.
    const QRect cell = w->list()->visualRect(w->model()->index(0, 1));
    QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w->list()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(title, u"Изменение расходного ордера"_s);
    QCOMPARE(w->current()->amount, Money::fromKopecks(1300));
    // With 15 saved, the next proposal is 16.
    QCOMPARE(Expenses::proposal(m_place->home()).number, u"16"_s);
}

void TestExpensesWindow::refusedValueKeepsTheDialogOpen()
{
    auto w = window();
    bool stillOpen = false;
    whenDialogOpens([&](ExpenseDialog& d) {
        // "1.5" is not a whole number, so saving is refused with badNumberMessage and the dialog
        // stays visible until the close button ends it.
        type(d.numberField(), u"1.5"_s);
        QTest::mouseClick(d.saveButton(), Qt::LeftButton);
        stillOpen = d.isVisible();
        QTest::mouseClick(d.closeButton(), Qt::LeftButton);
    });
    QTest::mouseClick(w->findChild<QPushButton*>(u"add"_s), Qt::LeftButton);
    QVERIFY(stillOpen);
    QCOMPARE(m_prompter.errors, QStringList{Expenses::badNumberMessage(u"1.5"_s)});
    QCOMPARE(w->model()->rowCount(), 0);
    // The refused order is also absent from the wint table, not just from the list.
    QCOMPARE(m_session->db().scalar(u"SELECT COUNT(*) FROM wint"_s).toInt(), 0);
}

void TestExpensesWindow::printAndSaveStoresThenPrints()
{
    auto w = window();
    whenDialogOpens([&](ExpenseDialog& d) {
        type(d.amountField(), u"40"_s);
        QTest::mouseClick(d.printAndSaveButton(), Qt::LeftButton);
    });
    QTest::mouseClick(w->findChild<QPushButton*>(u"add"_s), Qt::LeftButton);
    // The number field was left at the proposal, so the printed order is number 1.
    QCOMPARE(m_printed, QList<qint64>{1});
    // Printing right after saving leaves the same journal line as saving alone.
    QCOMPARE(journalLines(m_session->db()).size(), 1);
    QVERIFY(journalLines(m_session->db()).first().startsWith(u"Добавлен или изменен расходный ордер 1 "_s));

    // "1500,5" reaches the cash book hook as 1500,50.
    type(w->openingField(), u"1500,5"_s);
    QTest::mouseClick(w->findChild<QPushButton*>(u"printCashBook"_s), Qt::LeftButton);
    QCOMPARE(m_books, QStringList{u"06.03.2012 1500,50"_s});
    // A text that is not an amount gives one error and prints no cash book, so m_books keeps its
    // single line.
    type(w->openingField(), u"много"_s);
    QTest::mouseClick(w->findChild<QPushButton*>(u"printCashBook"_s), Qt::LeftButton);
    QCOMPARE(m_books.size(), 1);
    QCOMPARE(m_prompter.errors.size(), 1);
}

void TestExpensesWindow::withoutTheRightNoDialog()
{
    Expenses::add(*m_session, {u"3"_s, {}, {}, u"1"_s, {}, QDate(2012, 3, 1)});
    UserRights rights = UserRights::all();
    // Every right except EditExpenses.
    rights.set(Right::EditExpenses, false);
    m_session->setLogin(u"Кассир"_s, rights);
    auto w = window();
    // Both add and change answer with noRightToChangeMessage and delete with
    // noRightToDeleteMessage. No question is asked, and the order stays.
    for (const char* name : {"add", "change", "delete"})
        QTest::mouseClick(w->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    QCOMPARE(m_prompter.informed,
             (QStringList{Expenses::noRightToChangeMessage(), Expenses::noRightToChangeMessage(),
                          Expenses::noRightToDeleteMessage()}));
    QVERIFY(m_prompter.asked.isEmpty());
    QCOMPARE(w->model()->rowCount(), 1);
}

void TestExpensesWindow::deleteAsksFirst()
{
    Expenses::add(*m_session, {u"3"_s, {}, {}, u"1"_s, {}, QDate(2012, 3, 1)});
    Expenses::add(*m_session, {u"4"_s, {}, {}, u"2"_s, u"второй"_s, QDate(2012, 3, 1)});
    auto w = window();
    // Assigning to the member changes the answers the window gets without rebuilding it.
    m_prompter = ScriptedPrompter(Prompter::Answer::No);
    QTest::mouseClick(w->findChild<QPushButton*>(u"delete"_s), Qt::LeftButton);
    QCOMPARE(m_prompter.asked, QStringList{u"Вы точно хотите удалить расходный ордер?"_s});
    QCOMPARE(w->model()->rowCount(), 2);
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    QTest::mouseClick(w->findChild<QPushButton*>(u"delete"_s), Qt::LeftButton);
    QCOMPARE(w->model()->rowCount(), 1);
    // Order 3, first by number, was current and is deleted. The list moves to order 4 and shows
    // its note.
    QCOMPARE(w->current()->number, 4);
    QCOMPARE(w->noteLabel()->text(), u"второй"_s);
}

void TestExpensesWindow::searchAndOrdering()
{
    // Each order's fourth field repeats its number, so ordering by amount below must give the same
    // sequence as ordering by number.
    for (const char* n : {"7", "12", "3"})
        Expenses::add(*m_session, {QString::fromLatin1(n), {}, {}, QString::fromLatin1(n), {}, QDate(2012, 3, 1)});
    auto w = window();
    // Ordered as numbers, 3 comes before 7 and 12. As text, "12" would come first.
    QCOMPARE(w->current()->number, 3); // ordered by number, as numbers
    // Empty text only focuses and clears the search field.
    type(w->searchField(), QString());
    keys(QApplication::focusWidget(), u"1x2"_s); // letters do not get in
    QCOMPARE(w->searchField()->text(), u"12"_s);
    QCOMPARE(w->current()->number, 12);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace); // "1": no such order, the list stays
    QCOMPARE(w->current()->number, 12);

    // A click on "Сумма" orders by amount; the second click turns the order round.
    QHeaderView* header = w->list()->horizontalHeader();
    // x is the middle of section 2, the amount column.
    const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    auto numbers = [&] {
        QList<qint64> out;
        for (int r = 0; r < w->model()->rowCount(); ++r)
            out << w->model()->row(r).number;
        return out;
    };
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), 2);
    // The direction of the first click is read from the indicator rather than assumed. The second
    // click must then give the reverse.
    const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    QCOMPARE(numbers(), ascending ? (QList<qint64>{3, 7, 12}) : (QList<qint64>{12, 7, 3}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(numbers(), ascending ? (QList<qint64>{12, 7, 3}) : (QList<qint64>{3, 7, 12}));
    // After both reorderings the current order is still 12, the one found by the search.
    QCOMPARE(w->current()->number, 12); // the list stays on the order it was on
}

void TestExpensesWindow::printingAnEmptyList()
{
    auto w = window();
    // With no orders, print refuses with a message and calls no print hook.
    QTest::mouseClick(w->findChild<QPushButton*>(u"print"_s), Qt::LeftButton);
    QCOMPARE(m_prompter.informed, QStringList{u"Ну, наверное, необходимо ввести хотя бы одну запись, а уж потом печатать!!!"_s});
    QTest::mouseClick(w->findChild<QPushButton*>(u"change"_s), Qt::LeftButton); // nothing to change: nothing happens
    QVERIFY(m_prompter.informed.size() == 1 && m_printed.isEmpty());
}

QTEST_MAIN(TestExpensesWindow)
#include "tst_expenseswindow.moc"
