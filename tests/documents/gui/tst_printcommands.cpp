// The receipt commands of the main window on a real database, offscreen: the menu "Печать" with
// the chooser of "Квитанцию", the pop-ups of the grids, the toolbar buttons and the run for all
// clients, pressed the way a cashier does. Printers write PDF files.
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/gui/documentcommands.h"
#include "documents/gui/previewwindow.h"
#include "documents/gui/receiptsourcechooser.h"
#include "documents/templates.h"
#include "accounting/gui/paymentformwindow.h"
#include "register/gui/clientcard.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// A fixed clock for every main window in these tests.
const FixedClock March10(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));

// Runs pdfinfo and reads the number after "Pages:" (mid(6) skips those six characters). For
// example, "Pages:          2" gives 2. It returns -1 when no such line appears, as with a missing
// file, so page comparisons fail clearly.
int pdfPages(const QString& path)
{
    QProcess p;
    p.start(u"pdfinfo"_s, {path});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"Pages:"_s))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Same as pdfPages, but returns the -layout text from pdftotext; empty when the file or tool is
// missing.
QString pdfText(const QString& path)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Lets the main window finish rereading its lists before a row is chosen.
void settle()
{
    // A fixed 300 ms wait that keeps processing events; it is not tied to any signal from the
    // window.
    QTest::qWait(300);
}

void whenShown(std::function<void(QWidget*)> act)
{
    // The zero timer fires inside the nested loop of the modal window opened by the next command.
    // If nothing modal is shown, act is skipped with a warning.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            qWarning("no modal window was shown");
            return;
        }
        act(modal);
    });
}

} // namespace

class TestPrintCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void receiptAsksForTheSourceAndRemembersIt();
    void paymentPopUpPrintsTheSelectedPayment();
    void cashOrderButtonTicksTheOptionAndAdvancesTheCounter();
    void runForAllClientsRecordsEveryReceipt();
    void previewClosedRecordsNothing();
    void paymentFormButtonStoresThenPrints_data();
    void paymentFormButtonStoresThenPrints();
    void paymentFormWholeSumPrintsEveryPaymentOfTheSeries();
    void clientCardPrintsByTheStoredChoice_data();
    void clientCardPrintsByTheStoredChoice();

private:
    // The scripted prompter answers Yes to every question and February 2026 to every month
    // question. m_prompter is a raw pointer to it while the window owns it, so it is valid only
    // while that window lives.
    std::unique_ptr<MainWindow> makeWindow()
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        c.clock = &March10;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes);
        prompter->monthAnswer = Period{2026, 2};
        m_prompter = prompter.get();
        w->setPrompter(std::move(prompter));
        w->openAtStartup();
        w->show();
        // Makes the window active so that modal windows opened from it take keyboard input.
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // Looks an action up by objectName; returns null with a warning when there is none.
    QAction* action(MainWindow& w, const QString& name)
    {
        auto* a = w.findChild<QAction*>(name);
        if (!a)
            qWarning() << "no action" << name;
        return a;
    }
    // Runs the SQL on the window's own session and returns the first value as an int.
    int scalar(MainWindow& w, const QString& sql) { return w.session()->db().scalar(sql).toInt(); }
    // init stores 15 for '2026' in nastr, which DocumentCounter::next reads back here, so 15 means
    // no document took a number.
    int counter(MainWindow& w) { return DocumentCounter::next(w.session()->db(), 2026); }

    // A new temporary folder for each test. Replacing it in init removes the previous one, which
    // is a QTemporaryDir with auto-remove on.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    QString m_printed;
    ScriptedPrompter* m_prompter = nullptr;
};

void TestPrintCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    Templates::ensureShipped(m_home);
    SettingsFile ini(m_home + u"Tarvena.ini"_s);
    ini.set(Keys::Currency, u"руб."_s);
    // Commands print straight to the PDF with no preview window, except in the test that turns
    // this off.
    ini.set(DocKeys::PrintWithoutPreview, true);
    // The database is written into the folder before any window opens it.
    auto db = createDatabase(m_dir->path());
    db->exec(u"INSERT INTO tarif (Num, abplata, shi) VALUES (1, 300, 'Базовый')"_s);
    // Each client owes according to Dolg: 300, 200 and nothing.
    db->exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Numdog, DatPod, Varopl, Dolg) VALUES "
             "(1, 'Абрамов', 'Олег', 'Ильич', 'Ленина', '1', '2', '11', '2020-01-01', 1, -300),"
             "(2, 'Борисова', 'Анна', 'Петровна', 'Мира', '5', '17', '12', '2020-01-01', 1, -200),"
             "(3, 'Волков', 'Пётр', 'Ильич', 'Мира', '7', '1', '13', '2020-01-01', 1, 0)"_s);
    // All three clients are charged 300 for February 2026.
    db->exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2026, 'Февраль', 300, 0, 0), "
             "(2, 2026, 'Февраль', 300, 0, 0), (3, 2026, 'Февраль', 300, 0, 0)"_s);
    // Client 2 paid 100 of February, client 3 all of it.
    db->exec(u"INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok) VALUES "
             "(2, 2026, 'Февраль', '2026-02-05', 100, 0, 0), (3, 2026, 'Февраль', '2026-02-05', 300, 0, 0)"_s);
    // The 2026 document counter starts at 15.
    db->exec(u"INSERT INTO nastr (param, intznach) VALUES ('2026', 15)"_s);
    m_printed = m_dir->path() + u"/printed.pdf"_s;
    // Every printer writes a PDF to m_printed.
    PreviewWindow::hooks().setupPrinter = [this](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_printed);
    };
}

void TestPrintCommands::cleanup()
{
    // Only the shared hooks need resetting; each window is local to its test, and the folder is
    // replaced by the next init.
    PreviewWindow::hooks() = {};
}

void TestPrintCommands::receiptAsksForTheSourceAndRemembersIt()
{
    auto w = makeWindow();
    QVERIFY(w->selectClient(2));
    // Starts on 2025 so the test can later see the command switch the year to that of the chosen
    // row, 2026.
    w->findChild<QSpinBox*>(u"workingYear"_s)->setValue(2025);
    settle();
    // The first row of the charge grid, the February 2026 charge.
    w->chargeView()->setCurrentIndex(w->chargeView()->model()->index(0, 0));
    QString title;
    QString preset;
    whenShown([&](QWidget* chooser) {
        title = chooser->windowTitle();
        auto* c = qobject_cast<ReceiptSourceChooser*>(chooser);
        // On the first use, the default button of the chooser is the payment one.
        preset = c && c->paymentButton()->isDefault() ? u"payment"_s : u"charge"_s;
        QTest::mouseClick(chooser->findChild<QPushButton*>(u"fromCharge"_s), Qt::LeftButton);
    });
    action(*w, u"printReceipt"_s)->trigger();
    QCOMPARE(title, u"Брать размер оплаты "_s);
    QCOMPARE(preset, u"payment"_s);
    // 300 charged, 100 paid: a receipt of 200, recorded as the charge numbered 15.
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM plateg WHERE NUMpp = 2 AND nomerpp = 15 AND godpp = 2026"_s), 1);
    QVERIFY(pdfText(m_printed).contains(u"200,00"_s));
    QCOMPARE(counter(*w), 16);
    QCOMPARE(pdfPages(m_printed), 1);
    // The month and year of the row chosen.
    QCOMPARE(SettingsFile(m_home + u"Tarvena.ini"_s).get(DocKeys::ChargeMonth), u"Февраль"_s);
    QCOMPARE(w->findChild<QSpinBox*>(u"workingYear"_s)->value(), 2026);

    // The next time Enter takes the charge again.
    settle(); // the grids are read again after the documents were recorded
    w->chargeView()->setCurrentIndex(w->chargeView()->model()->index(0, 0));
    whenShown([&](QWidget* chooser) {
        auto* c = qobject_cast<ReceiptSourceChooser*>(chooser);
        preset = c && c->chargeButton()->isDefault() ? u"charge"_s : u"payment"_s;
        // Return presses the default button, which now shows the choice made last time.
        QTest::keyClick(chooser, Qt::Key_Return);
    });
    action(*w, u"printReceipt"_s)->trigger();
    QCOMPARE(preset, u"charge"_s);
    // A second plateg row and one more counter step (17).
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM plateg"_s), 2);
    QCOMPARE(counter(*w), 17);

    // Nothing charged to print from.
    w->session()->db().exec(u"DELETE FROM Nach WHERE Numer = 2"_s);
    QVERIFY(w->selectClient(3));
    QVERIFY(w->selectClient(2));
    whenShown([&](QWidget* chooser) { QTest::mouseClick(chooser->findChild<QPushButton*>(u"fromCharge"_s), Qt::LeftButton); });
    action(*w, u"printReceipt"_s)->trigger();
    QCOMPARE(m_prompter->informed.last(), u"Отсутствуют начисления."_s);
    // The message is shown and no number is taken.
    QCOMPARE(counter(*w), 17);
}

void TestPrintCommands::paymentPopUpPrintsTheSelectedPayment()
{
    auto w = makeWindow();
    QVERIFY(w->selectClient(1));
    // The pop-up menu is looked up as a child of the payment grid, and its action is triggered
    // without opening the menu.
    QMenu* menu = w->paymentView()->findChild<QMenu*>(u"paymentMenu"_s);
    QVERIFY(menu);
    QAction* receipt = menu->findChild<QAction*>(u"paymentReceipt"_s);
    QVERIFY(receipt);
    receipt->trigger();
    // Client 1 has no payments, so the command only informs and leaves the counter at 15.
    QCOMPARE(m_prompter->informed.last(), u"Отсутствуют оплаты."_s);
    QCOMPARE(counter(*w), 15);

    QVERIFY(w->selectClient(2));
    settle();
    w->paymentView()->setCurrentIndex(w->paymentView()->model()->index(0, 0));
    receipt->trigger();
    // NumPl holds the receipt number as text, '15'.
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM Oplata WHERE Num = 2 AND NumPl = '15'"_s), 1);
    QCOMPARE(counter(*w), 16);
    // Printing a receipt leaves the cash-order option off.
    QCOMPARE(SettingsFile(m_home + u"Tarvena.ini"_s).get(DocKeys::PrintCashOrder), false);
}

void TestPrintCommands::cashOrderButtonTicksTheOptionAndAdvancesTheCounter()
{
    auto w = makeWindow();
    QVERIFY(w->selectClient(1));
    settle();
    w->chargeView()->setCurrentIndex(w->chargeView()->model()->index(0, 0));
    QAction* button = action(*w, u"cashOrderFromChargeButton"_s);
    // The button must be on the command toolbar, not only defined.
    QVERIFY(w->findChild<QToolBar*>(u"commandBar"_s)->actions().contains(button));
    QCOMPARE(button->toolTip(), u"Напечатать приходный кассовый ордер из начисленного"_s);
    button->trigger();
    QVERIFY(m_prompter->errors.isEmpty());
    // The button switches the cash-order option on in the settings file.
    QCOMPARE(SettingsFile(m_home + u"Tarvena.ini"_s).get(DocKeys::PrintCashOrder), true);
    // A cash order from a charge takes its number; it is no bank document to match later.
    QCOMPARE(counter(*w), 16);
    // Expected: the counter moves to 16 but no plateg row is written.
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM plateg"_s), 0);
    QCOMPARE(pdfPages(m_printed), 1);
}

void TestPrintCommands::runForAllClientsRecordsEveryReceipt()
{
    auto w = makeWindow();
    // The run asks one confirmation, which the prompter answers Yes.
    action(*w, u"printChargeRun"_s)->trigger();
    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY(m_prompter->asked.first().startsWith(u"Сейчас будет произведена печать платежных документов всем клиентам за "_s));
    // Client 3 paid all of February: skipped without a word.
    QCOMPARE(pdfPages(m_printed), 2);
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM plateg"_s), 2);
    QCOMPARE(scalar(*w, u"SELECT COUNT(DISTINCT nomerpp) FROM plateg WHERE nomerpp IN (15, 16)"_s), 2);
    QCOMPARE(counter(*w), 17);
    QVERIFY(m_prompter->errors.isEmpty());
}

void TestPrintCommands::previewClosedRecordsNothing()
{
    // The preview is switched on before the window is made.
    SettingsFile(m_home + u"Tarvena.ini"_s).set(DocKeys::PrintWithoutPreview, false);
    auto w = makeWindow();
    QVERIFY(w->selectClient(1));
    int pages = 0;
    whenShown([&](QWidget* preview) {
        auto* p = qobject_cast<PreviewWindow*>(preview);
        pages = p ? p->pageCount() : -1;
        // Closing the preview must not print, so the counter stays at 15 and plateg stays empty.
        QTest::mouseClick(preview->findChild<QPushButton*>(u"close"_s), Qt::LeftButton);
    });
    action(*w, u"debtReceiptButton"_s)->trigger();
    QCOMPARE(pages, 1);
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM plateg"_s), 0);
    QCOMPARE(counter(*w), 15);
}

void TestPrintCommands::paymentFormButtonStoresThenPrints_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");     // the base amount typed
    QTest::addColumn<bool>("printable");    // the printer works
    QTest::addColumn<int>("payments");      // rows of client 1 afterwards
    QTest::addColumn<QString>("number");    // NumPl of the stored payment
    QTest::addColumn<int>("nextNumber");
    QTest::addColumn<QString>("error");
    // Each of the three printing buttons stores a payment of 300 for client 1, gives it number 15
    // and moves the counter to 16.
    QTest::newRow("receipt") << u"print0"_s << u"300"_s << true << 1 << u"15"_s << 16 << QString();
    QTest::newRow("cash order") << u"print1"_s << u"300"_s << true << 1 << u"15"_s << 16 << QString();
    QTest::newRow("check") << u"print2"_s << u"300"_s << true << 1 << u"15"_s << 16 << QString();
    // With "abc" typed, no payment is stored and the counter stays at 15. The error column is
    // empty because nothing needs checking when no row exists.
    QTest::newRow("bad amount: nothing stored, nothing printed") << u"print0"_s << u"abc"_s << true << 0 << QString() << 15 << QString();
    // When the printer fails, the payment stays but has no number (an empty NumPl), the counter
    // stays at 15 and the last error is the form's print-failure message.
    QTest::newRow("printer fails: the payment stays") << u"print0"_s << u"300"_s << false << 1 << QString() << 15
                                                      << PaymentFormWindow::printFailedMessage();
}

void TestPrintCommands::paymentFormButtonStoresThenPrints()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(bool, printable);
    QFETCH(int, payments);
    QFETCH(QString, number);
    QFETCH(int, nextNumber);
    QFETCH(QString, error);
    // For the failing row, the printer points into a folder that does not exist, so the PDF cannot
    // be written.
    if (!printable)
        PreviewWindow::hooks().setupPrinter = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_dir->path() + u"/no/such/folder/printed.pdf"_s);
        };
    auto w = makeWindow();
    QVERIFY(w->selectClient(1));
    bool enabled = false;
    whenShown([&](QWidget* modal) {
        auto* base = modal->findChild<QLineEdit*>(u"base"_s);
        base->setFocus();
        // Selecting all first makes the typed characters replace whatever the field held.
        base->selectAll();
        for (QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, base, Qt::Key_unknown, QString(c), Qt::NoModifier);
        auto* b = modal->findChild<QPushButton*>(button);
        // Checked before the click, so the test can require that the button was usable.
        enabled = b && b->isEnabled();
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        if (modal->isVisible())
            QTest::mouseClick(modal->findChild<QPushButton*>(u"cancel"_s), Qt::LeftButton);
    });
    // The month button opens the payment form as a modal window. The click returns only after the
    // callback has closed it.
    QTest::mouseClick(w->findChild<QPushButton*>(u"month2"_s), Qt::LeftButton);
    QVERIFY(enabled);
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM Oplata WHERE Num = 1"_s), payments);
    if (payments)
        QCOMPARE(w->session()->db().scalar(u"SELECT NumPl FROM Oplata WHERE Num = 1"_s).toString(), number);
    QCOMPARE(counter(*w), nextNumber);
    if (!error.isEmpty())
        QCOMPARE(m_prompter->errors.value(m_prompter->errors.size() - 1), error);
    else if (payments)
        QVERIFY(m_prompter->errors.isEmpty());
}

void TestPrintCommands::paymentFormWholeSumPrintsEveryPaymentOfTheSeries()
{
    auto w = makeWindow();
    QVERIFY(w->selectClient(1));
    // Opens the form for the given month, clicks the button only if it is enabled, cancels the
    // form if it is still open, and returns whether the button was enabled.
    auto enter = [&](const QString& month, const QString& button) {
        bool enabled = false;
        whenShown([&](QWidget* modal) {
            auto* b = modal->findChild<QPushButton*>(button);
            enabled = b && b->isEnabled();
            if (enabled)
                QTest::mouseClick(b, Qt::LeftButton);
            if (modal->isVisible())
                QTest::mouseClick(modal->findChild<QPushButton*>(u"cancel"_s), Qt::LeftButton);
        });
        QTest::mouseClick(w->findChild<QPushButton*>(month), Qt::LeftButton);
        return enabled;
    };
    // The whole-sum button is off while no period has been entered.
    QVERIFY(!enter(u"month1"_s, u"print3"_s)); // nothing entered yet: no whole sum
    // Enters month 1 without printing, so it stays in the series.
    QVERIFY(enter(u"month1"_s, u"enterWithoutPrinting"_s));
    // Month 2 is printed together with the waiting month 1.
    QVERIFY(enter(u"month2"_s, u"print3"_s));
    // One receipt over both months: both payments carry its number.
    QCOMPARE(scalar(*w, u"SELECT COUNT(*) FROM Oplata WHERE Num = 1 AND NumPl = '15'"_s), 2);
    QCOMPARE(counter(*w), 16);
    QCOMPARE(pdfPages(m_printed), 1);
    // The periods were emptied: the next form offers no whole sum until something is entered.
    QVERIFY(!enter(u"month3"_s, u"print3"_s));
}

void TestPrintCommands::clientCardPrintsByTheStoredChoice_data()
{
    // The choice stored in the settings, as the rows below show: 1 prints application and
    // contract, in that order; 2 the application only; 3 the contract only.
    QTest::addColumn<int>("choice"); // Zaiyv/RadioButton
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("both") << 1 << QStringList{u"application 2"_s, u"contract 2"_s};
    QTest::newRow("application only") << 2 << QStringList{u"application 2"_s};
    QTest::newRow("contract only") << 3 << QStringList{u"contract 2"_s};
}

void TestPrintCommands::clientCardPrintsByTheStoredChoice()
{
    QFETCH(int, choice);
    QFETCH(QStringList, printed);
    SettingsFile(m_home + u"Tarvena.ini"_s).set(Keys::ApplicationPrintChoice, choice);
    auto w = makeWindow();
    QStringList calls;
    // Swaps in recorders for the two document printers, so the test sees the calls and their
    // client numbers without printing.
    w->documents()->setContractPrinters(
        [&](DatabaseSession&, Prompter&, int client) { calls << u"contract %1"_s.arg(client); },
        [&](DatabaseSession&, Prompter&, int client) { calls << u"application %1"_s.arg(client); });
    whenShown([&](QWidget* card) {
        auto* b = card->findChild<QPushButton*>(u"savePrint"_s);
        if (b && b->isEnabled())
            QTest::mouseClick(b, Qt::LeftButton);
        if (card->isVisible())
            QTest::mouseClick(card->findChild<QPushButton*>(u"close"_s), Qt::LeftButton);
    });
    // Opens client 2's card as a modal window with the main window as parent. The callback clicks
    // save-and-print if it is enabled.
    ClientCard::edit(*w->session(), *m_prompter, 2, w.get());
    QCOMPARE(calls, printed);
    // Destroying the window releases its session before a new one is opened on the same folder.
    w.reset();
    // The printing goes with the window that set it up.
    whenShown([&](QWidget* card) {
        auto* b = card->findChild<QPushButton*>(u"savePrint"_s);
        calls << (b && b->isEnabled() ? u"enabled"_s : u"disabled"_s);
        QTest::mouseClick(card->findChild<QPushButton*>(u"close"_s), Qt::LeftButton);
    });
    // A separate session and prompter with no main window behind them.
    auto session = openSession(m_dir->path(), m_home);
    ScriptedPrompter prompter;
    ClientCard::edit(*session, prompter, 2, nullptr);
    QCOMPARE(calls.last(), u"disabled"_s);
}

QTEST_MAIN(TestPrintCommands)
#include "tst_printcommands.moc"
