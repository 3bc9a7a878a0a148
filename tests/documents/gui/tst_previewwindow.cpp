// The preview of a receipt on a real database, offscreen: what its buttons record, what closing it
// records (nothing), the printer dialog by the settings, printing without a preview. Printers are
// pointed at PDF files, which pdftotext reads.
#include "accounting/payments.h"
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/gui/previewwindow.h"
#include "documents/receipts.h"
#include "documents/templates.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Runs pdftotext with -layout, sends its output to stdout ("-"), waits up to 60 s and returns that
// output decoded as UTF-8. A missing file or tool gives an empty string, so the contains() checks
// that use it fail instead of stopping the run.
QString pdfText(const QString& path)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs `act` on the modal window once it is shown (exec() blocks the test until it closes).
void whenShown(std::function<void(QWidget*)> act)
{
    // A zero timer fires only when an event loop runs. Here that is the loop of the modal exec()
    // inside the call under test, so whenShown must be called before that call. If no modal widget
    // is active, act never runs and the test fails later on the values it should have set.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            qWarning("no modal window was shown");
            return;
        }
        act(modal);
    });
}

// Finds the button by objectName anywhere under the window. A missing button only warns, so the
// test goes on and fails on its later comparisons.
void click(QWidget* window, const QString& button)
{
    auto* b = window->findChild<QPushButton*>(button);
    if (!b)
        qWarning() << "no button" << button;
    else
        QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// QtTest calls init before each slot and cleanup after it, so every test starts from a new
// workplace with one client, one stored payment and a counter of 15.
class TestPreviewWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closingThePreviewRecordsNothing();
    void printingFromThePreviewRecordsTheNumber();
    void cancelledPrinterDialogRecordsNothing();
    void pdfButtonWritesTheFileAndRecords();
    void printingWithoutPreviewRecords();
    void viewOnlyDatabaseIsRefusedBeforeAnythingIsShown();

private:
    // Builds the same one-payment request for February 2026 in every test, so the recorded numbers
    // can be compared across tests.
    std::unique_ptr<Receipts::ReceiptJob> job()
    {
        Receipts::Request r;
        r.source = Receipts::Source::Payment;
        r.form = Receipts::Form::Receipt;
        r.period = Period{2026, 2};
        r.payments = {m_payment};
        r.workingYear = 2026;
        r.penaltyShown = true;
        return Receipts::single(*m_session, m_client, r);
    }
    // A NULL NumPl comes back as an empty QString, which the tests read as "no number recorded".
    QString numberOfPayment() const
    {
        return m_session->db().scalar(u"SELECT NumPl FROM Oplata WHERE cluch = ?"_s, {m_payment}).toString();
    }
    // init sets the 2026 counter to 15, so 15 means nothing was taken and 16 means one document
    // was recorded.
    int counter() const { return DocumentCounter::next(m_session->db(), 2026); }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    int m_client = 0;
    qint64 m_payment = 0;
    QString m_printed; // where printers write
};

void TestPreviewWindow::init()
{
    m_place = std::make_unique<Workplace>();
    Templates::ensureShipped(m_place->home());
    m_session = m_place->open();
    m_session->db().exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 300)"_s);
    m_session->db().exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Numdog, Varopl, DatPod) "
                         "VALUES ('Иванов', 'Иван', 'Петрович', 'Ленина', '5', '12', '007', 1, '2020-01-01')"_s);
    // The insert gives no Numba, so the new client is found as the highest one.
    m_client = m_session->db().scalar(u"SELECT MAX(Numba) FROM VevoR"_s).toInt();
    PaymentEntry e;
    e.client = m_client;
    e.period = Period{2026, 2};
    e.date = QDate(2026, 2, 11);
    // 30000 kopecks, that is 300, the same as the tariff inserted above.
    e.base = Money::fromKopecks(30000);
    m_payment = Payments::store(*m_session, e);
    // The counter starts at 15 so that a recorded receipt shows up both as NumPl "15" and as a
    // next number of 16.
    DocumentCounter::set(m_session->db(), 2026, 15);
    // A new prompter, so errors collected in an earlier test are not counted again.
    m_prompter = ScriptedPrompter();
    m_printed = m_place->path() + u"/printed.pdf"_s;
    // Every printer the preview sets up writes a PDF to m_printed in place of a real device, so
    // pdftotext can check what was printed.
    PreviewWindow::hooks().setupPrinter = [this](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_printed);
    };
    PreviewWindow::hooks().pdfPath = {};
}

void TestPreviewWindow::cleanup()
{
    // hooks() returns one object shared by all tests, so it is emptied here to keep one test's
    // printer or path from reaching the next. The session is released before the workplace it was
    // opened from.
    PreviewWindow::hooks() = {};
    m_session.reset();
    m_place.reset();
}

void TestPreviewWindow::closingThePreviewRecordsNothing()
{
    auto j = job();
    int pages = 0;
    QString title;
    // Capturing locals by reference works here because present() does not return until the window
    // is closed, and the callback runs inside that call.
    whenShown([&](QWidget* w) {
        auto* preview = qobject_cast<PreviewWindow*>(w);
        if (preview) {
            pages = preview->pageCount();
            title = preview->windowTitle();
        }
        click(w, u"close"_s);
    });
    // The false argument asks for the preview window. Closing it must make present() return false.
    QVERIFY(!PreviewWindow::present(*m_session, m_prompter, *j, m_place->home(), false, nullptr));
    QCOMPARE(title, u"Квитанция"_s);
    QCOMPARE(pages, 1);
    QCOMPARE(numberOfPayment(), QString());
    QCOMPARE(counter(), 15);
    QVERIFY(!QFileInfo::exists(m_printed));
}

void TestPreviewWindow::printingFromThePreviewRecordsTheNumber()
{
    auto j = job();
    bool closedAfterPrinting = false;
    whenShown([&](QWidget* w) {
        click(w, u"print"_s);
        // Read right after the click because the test expects printing to close the preview at
        // once. The close click runs only if it did not, so exec() still ends.
        closedAfterPrinting = !w->isVisible();
        if (w->isVisible())
            click(w, u"close"_s);
    });
    QVERIFY(PreviewWindow::present(*m_session, m_prompter, *j, m_place->home(), false, nullptr));
    QVERIFY(closedAfterPrinting);
    QVERIFY(m_prompter.errors.isEmpty());
    QCOMPARE(numberOfPayment(), u"15"_s);
    QCOMPARE(counter(), 16);
    QVERIFY(pdfText(m_printed).contains(u"Иванов"_s));
}

void TestPreviewWindow::cancelledPrinterDialogRecordsNothing()
{
    // With the printer dialog switched on, printing opens a second modal window over the preview.
    SettingsFile(m_place->home() + u"Tarvena.ini"_s).set(DocKeys::ShowPrinterDialog, true);
    auto j = job();
    bool dialogShown = false;
    whenShown([&](QWidget* preview) {
        // The printer dialog comes up over the preview; cancel it there, then close the preview.
        QTimer::singleShot(0, [&, preview] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            dialogShown = dialog != nullptr;
            if (dialog)
                dialog->reject();
            QTimer::singleShot(0, [preview] { click(preview, u"close"_s); });
        });
        click(preview, u"print"_s);
    });
    QVERIFY(!PreviewWindow::present(*m_session, m_prompter, *j, m_place->home(), false, nullptr));
    QVERIFY(dialogShown);
    QCOMPARE(numberOfPayment(), QString());
    QCOMPARE(counter(), 15);
}

void TestPreviewWindow::pdfButtonWritesTheFileAndRecords()
{
    const QString path = m_place->path() + u"/kv.pdf"_s;
    // The hook supplies the file name, so the PDF button writes there without asking anyone.
    PreviewWindow::hooks().pdfPath = [&](const QString&) { return path; };
    auto j = job();
    whenShown([&](QWidget* w) {
        click(w, u"pdf"_s);
        if (w->isVisible())
            click(w, u"close"_s);
    });
    QVERIFY(PreviewWindow::present(*m_session, m_prompter, *j, m_place->home(), false, nullptr));
    QVERIFY(pdfText(path).contains(u"15"_s));
    QCOMPARE(numberOfPayment(), u"15"_s);
    QCOMPARE(counter(), 16);

    // A file that cannot be written records nothing and says so.
    PreviewWindow::hooks().pdfPath = [&](const QString&) { return m_place->path() + u"/no/such/folder/kv.pdf"_s; };
    // A new counter of 20 and a cleared NumPl give the second attempt a start that differs from
    // the first run's results (16 and "15").
    DocumentCounter::set(m_session->db(), 2026, 20);
    m_session->db().exec(u"UPDATE Oplata SET NumPl = NULL"_s);
    auto again = job();
    whenShown([&](QWidget* w) {
        click(w, u"pdf"_s);
        click(w, u"close"_s);
    });
    // A file in a missing folder cannot be written. The expected result is false, one error naming
    // the file, and no number and no counter step.
    QVERIFY(!PreviewWindow::present(*m_session, m_prompter, *again, m_place->home(), false, nullptr));
    QCOMPARE(m_prompter.errors.size(), 1);
    QVERIFY(m_prompter.errors.first().contains(u"kv.pdf"_s));
    QCOMPARE(numberOfPayment(), QString());
    QCOMPARE(counter(), 20);
}

void TestPreviewWindow::printingWithoutPreviewRecords()
{
    auto j = job();
    // The true argument prints without a window, so no whenShown callback is needed and the call
    // does not block.
    QVERIFY(PreviewWindow::present(*m_session, m_prompter, *j, m_place->home(), true, nullptr));
    QCOMPARE(numberOfPayment(), u"15"_s);
    QCOMPARE(counter(), 16);
    QVERIFY(pdfText(m_printed).contains(u"Иванов"_s));
}

void TestPreviewWindow::viewOnlyDatabaseIsRefusedBeforeAnythingIsShown()
{
    auto j = job();
    SessionOptions o;
    o.programFolder = m_place->home();
    o.viewOnly = true;
    // A second session on the same database file, opened view-only. The job built on the writable
    // session is handed to it.
    auto viewer = DatabaseSession::open(m_place->databasePath(), o);
    // The expected refusal comes with one error, an unchanged counter of 15 and no printed file.
    QVERIFY(!PreviewWindow::present(*viewer, m_prompter, *j, m_place->home(), true, nullptr));
    QCOMPARE(m_prompter.errors.size(), 1);
    QVERIFY(m_prompter.errors.first().contains(u"только для просмотра"_s));
    QCOMPARE(counter(), 15);
    QVERIFY(!QFileInfo::exists(m_printed));
}

QTEST_MAIN(TestPreviewWindow)
#include "tst_previewwindow.moc"
