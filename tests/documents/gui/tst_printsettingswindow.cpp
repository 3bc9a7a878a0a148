// "Настройка платежного документа" on a real database and a real settings file, offscreen, typed
// on the way a user does: keys into the focused field, Tab or Enter to leave it, clicks on the
// tick boxes and buttons.
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/gui/documentcommands.h"
#include "documents/gui/printsettingswindow.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// A fixed clock for the session and the main window. Its date, 5 March 2026, is the one expected
// in the previews.
const FixedClock March5(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));

// Sends each character as a key event with its text, so the field's input filtering sees it as
// typed. setText would skip that filtering.
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void clearField(QLineEdit* field)
{
    // Deletes from the end one character at a time, so every change passes through editing, as it
    // would for a user.
    QTest::keyClick(field, Qt::Key_End);
    while (!field->text().isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
}

} // namespace

class TestPrintSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutSettingsFileThePagesShowTheDefaults();
    void numberIsStoredWhenEditingEnds();
    void numberIsStoredWhenTheWindowCloses();
    void fieldWritesItsKeyAsItIsTyped_data();
    void fieldWritesItsKeyAsItIsTyped();
    void thresholdKeepsItsFraction();
    void debtOptionWarnsAndIsStored();
    void fileButtonsOpenExistingFilesAndNameMissingOnes();
    void warningPageShowsTheClientAndPrintsThroughTheHook();
    void mainWindowOpensItFromMenuAndToolbar();

private:
    // The window reads everything through the callbacks of the Host. Printing a warning only
    // counts calls, and opening a file records the path and reports success.
    std::unique_ptr<PrintSettingsWindow> makeWindow()
    {
        PrintSettingsWindow::Host h;
        h.programFolder = m_place->home();
        h.prompter = [this] { return &m_prompter; };
        h.session = [this] { return m_session.get(); };
        h.workingYear = [] { return 2026; };
        h.currentClient = [this] { return m_client; };
        h.today = [] { return QDate(2026, 3, 5); };
        h.currency = [] { return u"руб."_s; };
        h.printWarning = [this] { ++m_warningsPrinted; };
        h.openFile = [this](const QString& path) {
            m_opened << path;
            return true;
        };
        auto w = std::make_unique<PrintSettingsWindow>(std::move(h));
        w->show();
        QApplication::setActiveWindow(w.get());
        // Waits until the window is active, so the focus and key clicks in the tests reach its
        // fields. A failure only warns.
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("the settings window did not become active");
        return w;
    }
    // Opened anew on each call, to read what the window has written by then.
    SettingsFile ini() const { return SettingsFile(m_place->home() + u"Tarvena.ini"_s); }
    // Fields are named by their settings key as "section/key", for example "Report/Edit1".
    template <class T> T* field(PrintSettingsWindow& w, const QString& name)
    {
        T* f = w.findChild<T*>(name);
        if (!f)
            qWarning() << "no field" << name;
        return f;
    }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    int m_client = 0;
    // Counts the calls to the Host's printWarning callback.
    int m_warningsPrinted = 0;
    // Paths handed to the Host's openFile callback, in order.
    QStringList m_opened;
};

void TestPrintSettingsWindow::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(March5);
    // Dolg is -350.5, which the warning preview shows as 350,50.
    m_session->db().exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Numdog, Dolg) "
                         "VALUES ('Иванов', 'Иван', 'Петрович', 'Ленина', '5', '', '12', '007', -350.5)"_s);
    m_client = m_session->db().scalar(u"SELECT MAX(Numba) FROM VevoR"_s).toInt();
    m_prompter = ScriptedPrompter();
    m_warningsPrinted = 0;
    m_opened.clear();
}

void TestPrintSettingsWindow::cleanup()
{
    m_session.reset();
    m_place.reset();
}

// No settings file exists here, so every page shows its built-in values.
void TestPrintSettingsWindow::withoutSettingsFileThePagesShowTheDefaults()
{
    QVERIFY(!QFileInfo::exists(m_place->home() + u"Tarvena.ini"_s));
    auto w = makeWindow();
    QCOMPARE(w->tabs()->count(), 6);
    QCOMPARE(w->tabs()->tabText(0), u"Настройка квитанции, чека"_s);
    QCOMPARE(w->tabs()->tabText(5), u"Настройка заявления"_s);
    QCOMPARE(field<QLineEdit>(*w, u"Report/Edit1"_s)->text(), u"Счёт за услуги кабельного телевидения"_s);
    QCOMPARE(field<QLineEdit>(*w, u"Report/Edit2."_s)->text(), u"Абонентская плата"_s);
    QCOMPARE(field<QLineEdit>(*w, u"Report/Edit3."_s)->text(), u"Дополнительные услуги"_s);
    QCOMPARE(field<QLineEdit>(*w, u"Report/Edit15"_s)->text(), QString());
    // The default of this field is twenty zeros.
    QCOMPARE(field<QLineEdit>(*w, u"Report/Edit6"_s)->text(), QString(20, u'0'));
    QVERIFY(field<QCheckBox>(*w, u"Report/CheckBox16"_s)->isChecked());
    QVERIFY(!field<QCheckBox>(*w, u"Report/CheckBox1"_s)->isChecked());
    QVERIFY(field<QCheckBox>(*w, u"Report/CheckBox15"_s)->isChecked());
    QCOMPARE(field<QLineEdit>(*w, u"Order/Osn"_s)->text(), u"За "_s);
    QCOMPARE(w->warningThreshold()->text(), u"0"_s);
    // The year has no counter yet: its first document will be 1.
    QCOMPARE(w->documentNumber()->text(), u"1"_s);
    // Showing the pages wrote nothing.
    QVERIFY(!QFileInfo::exists(m_place->home() + u"Tarvena.ini"_s));
}

void TestPrintSettingsWindow::numberIsStoredWhenEditingEnds()
{
    // Counters for two years, so the test can show that only the working year's counter is
    // changed.
    DocumentCounter::setTyped(*m_session, 2026, 15);
    DocumentCounter::setTyped(*m_session, 2025, 90);
    auto w = makeWindow();
    QLineEdit* number = w->documentNumber();
    QCOMPARE(number->text(), u"15"_s);
    number->setFocus();
    QTest::keyClick(number, Qt::Key_End);
    // "x" is refused and "7" is appended, giving "157".
    typeText(number, u"x7"_s);
    QCOMPARE(number->text(), u"157"_s); // the letter changed nothing
    // Nothing is stored while the number is being typed: another desk would take "15" or "1".
    QCOMPARE(DocumentCounter::next(m_session->db(), 2026), 15);
    // Return ends the editing, and only then is 157 stored.
    QTest::keyClick(number, Qt::Key_Return);
    QCOMPARE(DocumentCounter::next(m_session->db(), 2026), 157);

    clearField(number);
    QCOMPARE(DocumentCounter::next(m_session->db(), 2026), 157);
    QTest::keyClick(number, Qt::Key_Tab); // leaving the field ends the editing
    QVERIFY(!number->hasFocus());
    // An emptied field becomes "1" when left, and 1 is stored.
    QCOMPARE(number->text(), u"1"_s);
    QCOMPARE(DocumentCounter::next(m_session->db(), 2026), 1);
    QCOMPARE(DocumentCounter::next(m_session->db(), 2025), 90); // only the working year's counter
    // Storing again updates the one row for '2026' instead of adding another.
    QCOMPARE(m_session->db().scalar(u"SELECT COUNT(*) FROM nastr WHERE param = '2026'"_s).toInt(), 1);
}

void TestPrintSettingsWindow::numberIsStoredWhenTheWindowCloses()
{
    auto w = makeWindow();
    QLineEdit* number = w->documentNumber();
    number->setFocus();
    clearField(number);
    typeText(number, u"42"_s);
    // Typing alone stored nothing; there is still no row for 2026.
    QCOMPARE(m_session->db().scalar(u"SELECT COUNT(*) FROM nastr WHERE param = '2026'"_s).toInt(), 0);
    // Escape closes the window, and closing stores the typed 42.
    QTest::keyClick(number, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(DocumentCounter::next(m_session->db(), 2026), 42);
}

void TestPrintSettingsWindow::fieldWritesItsKeyAsItIsTyped_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // Each row gives the tab index, the field's "section/key" name, what is typed and what the
    // settings file must then hold. Typing past the field's length stores only the first 12
    // characters here and the first 85 in the contract row.
    QTest::newRow("ИНН, at most 12") << 0 << u"Report/Edit4"_s << u"1234567890123"_s << u"123456789012"_s;
    QTest::newRow("message line") << 0 << u"Report/Edit10"_s << u"Оплата до 10-го"_s << u"Оплата до 10-го"_s;
    QTest::newRow("order basis") << 1 << u"Order/Osn"_s << u"абонплата"_s << u"абонплата"_s;
    QTest::newRow("expense head") << 2 << u"Order/rukov"_s << u"Петров"_s << u"Петров"_s;
    QTest::newRow("warning title") << 3 << u"Predup/Edit7"_s << u"Долг!"_s << u"Долг!"_s;
    QTest::newRow("contract subtitle, at most 85") << 4 << u"Dogovor/Edit51"_s << QString(90, u'ж') << QString(85, u'ж');
    QTest::newRow("operator line 9") << 4 << u"Dogovor/Edit81"_s << u"тел. 1"_s << u"тел. 1"_s;
    QTest::newRow("application addressee") << 5 << u"Zaiyv/Edit56"_s << u"Директору"_s << u"Директору"_s;
}

void TestPrintSettingsWindow::fieldWritesItsKeyAsItIsTyped()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    auto w = makeWindow();
    // The field's tab is shown first so the field can take focus.
    w->tabs()->setCurrentIndex(page);
    auto* f = field<QLineEdit>(*w, name);
    QVERIFY(f);
    f->setFocus();
    clearField(f);
    typeText(f, typed);
    // Written at once, without leaving the field.
    const QString section = name.section(u'/', 0, 0);
    // For example, "Report/Edit4" gives the section "Report" and the key "Edit4". The "-" default
    // shows a key that was never written.
    const QString key = name.section(u'/', 1);
    QCOMPARE(ini().get(StringKey{section, key, u"-"_s}), stored);
    // Every other section keeps its defaults: the write touched one key.
    QCOMPARE(ini().ini().readString(u"Report"_s, u"Edit1"_s, u"-"_s), section == u"Report"_s && key == u"Edit1"_s ? stored : u"-"_s);
}

void TestPrintSettingsWindow::thresholdKeepsItsFraction()
{
    auto w = makeWindow();
    w->tabs()->setCurrentIndex(PrintSettingsWindow::WarningPage);
    QLineEdit* threshold = w->warningThreshold();
    threshold->setFocus();
    clearField(threshold);
    // The sign and the letters are refused as they are typed.
    typeText(threshold, u"-abc150,50"_s);
    QCOMPARE(threshold->text(), u"150,50"_s); // no sign, no letters
    // Stored with a point and no trailing zero, "150.5". A reopened window shows it with a comma
    // as "150,5".
    QCOMPARE(ini().get(DocKeys::WarningThreshold), u"150.5"_s);
    w->close();
    auto again = makeWindow();
    again->tabs()->setCurrentIndex(PrintSettingsWindow::WarningPage);
    QCOMPARE(again->warningThreshold()->text(), u"150,5"_s);
}

void TestPrintSettingsWindow::debtOptionWarnsAndIsStored()
{
    auto w = makeWindow();
    auto* debt = field<QCheckBox>(*w, u"Report/CheckBox1"_s);
    auto* tariff = field<QCheckBox>(*w, u"Report/CheckBox16"_s);
    // The click lands 5 px from the left at half height, on the tick box itself.
    QTest::mouseClick(tariff, Qt::LeftButton, {}, QPoint(5, tariff->height() / 2));
    QCOMPARE(ini().get(DocKeys::WriteTariff), false);
    QVERIFY(m_prompter.informed.isEmpty());
    // Ticking the debt option stores true and shows one message; unticking it stores false and
    // shows nothing more.
    QTest::mouseClick(debt, Qt::LeftButton, {}, QPoint(5, debt->height() / 2));
    QCOMPARE(ini().get(DocKeys::WriteDebt), true);
    QCOMPARE(m_prompter.informed.size(), 1);
    QVERIFY(m_prompter.informed.first().startsWith(u"Поскольку долг это понятие относительное"_s));
    QTest::mouseClick(debt, Qt::LeftButton, {}, QPoint(5, debt->height() / 2));
    QCOMPARE(ini().get(DocKeys::WriteDebt), false);
    QCOMPARE(m_prompter.informed.size(), 1); // clearing it says nothing
}

void TestPrintSettingsWindow::fileButtonsOpenExistingFilesAndNameMissingOnes()
{
    writeFile(m_place->home() + u"Dogovor1.txt"_s, u"Предмет договора"_s.toUtf8());
    auto w = makeWindow();
    w->tabs()->setCurrentIndex(PrintSettingsWindow::ContractPage);
    // contractText(1) shows Dogovor1.txt; contractText(0) has no file and stays empty.
    QCOMPARE(w->contractText(1)->toPlainText(), u"Предмет договора"_s);
    QCOMPARE(w->contractText(0)->toPlainText(), QString());

    QTest::mouseClick(field<QPushButton>(*w, u"editContractText1"_s), Qt::LeftButton);
    QCOMPARE(m_opened, QStringList{m_place->home() + u"Dogovor1.txt"_s});
    // Dogovor2.txt does not exist yet, so the button reports an error naming it and opens nothing.
    QTest::mouseClick(field<QPushButton>(*w, u"editContractText2"_s), Qt::LeftButton);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_prompter.errors.size(), 1);
    QVERIFY(m_prompter.errors.last().contains(u"Dogovor2.txt"_s));
    QVERIFY(m_prompter.errors.last().contains(u"не найден"_s));

    // Edited outside the program, shown again on request.
    writeFile(m_place->home() + u"Dogovor2.txt"_s, u"Права сторон"_s.toUtf8());
    // Reloading reads the contract files again, so the new Dogovor2.txt appears in
    // contractText(2).
    QTest::mouseClick(field<QPushButton>(*w, u"reloadContractTexts"_s), Qt::LeftButton);
    QCOMPARE(w->contractText(2)->toPlainText(), u"Права сторон"_s);

    // A Word template the office has not made yet is named, not opened.
    w->tabs()->setCurrentIndex(PrintSettingsWindow::ReceiptPage);
    QTest::mouseClick(field<QPushButton>(*w, u"receiptWordTemplate"_s), Qt::LeftButton);
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(m_prompter.informed.last().contains(u"izveshenie.doc"_s));

    // The alternative application's file chooser puts the path into the field and its key.
    w->tabs()->setCurrentIndex(PrintSettingsWindow::ApplicationPage);
    // The scripted prompter returns this path as the chosen file.
    m_prompter.fileChoice = m_place->home() + u"shapka.txt"_s;
    QTest::mouseClick(field<QPushButton>(*w, u"chooseEdit74"_s), Qt::LeftButton);
    QCOMPARE(field<QLineEdit>(*w, u"Zaiyv/Edit74"_s)->text(), m_prompter.fileChoice);
    QCOMPARE(ini().get(DocKeys::ApplicationHeaderFile), m_prompter.fileChoice);
}

void TestPrintSettingsWindow::warningPageShowsTheClientAndPrintsThroughTheHook()
{
    auto w = makeWindow();
    w->tabs()->setCurrentIndex(PrintSettingsWindow::WarningPage);
    // Built from the client's first name and patronymic, the debt 350,50 with the Host's currency,
    // and the Host's date.
    QCOMPARE(w->warningPreview(), u"Иван Петрович\n350,50 руб.\n05.03.2026"_s);
    QTest::mouseClick(field<QPushButton>(*w, u"saveAndPrintWarning"_s), Qt::LeftButton);
    // The hook is called once and the window stays open.
    QCOMPARE(m_warningsPrinted, 1);
    QVERIFY(w->isVisible());
    w->tabs()->setCurrentIndex(PrintSettingsWindow::ContractPage);
    // The contract number, the date, the full name and the address of the current client.
    QCOMPARE(w->contractPreview(), u"№ 007\n05.03.2026\nИванов Иван Петрович\nул. Ленина, д. 5, кв. 12"_s);
}

void TestPrintSettingsWindow::mainWindowOpensItFromMenuAndToolbar()
{
    // The test's own session is closed before the main window opens the same workplace.
    m_session.reset();
    MainWindow::Context c;
    c.programFolder = m_place->home();
    c.clock = &March5;
    auto main = std::make_unique<MainWindow>(c, nullptr);
    // This prompter answers No to every question.
    main->setPrompter(std::make_unique<ScriptedPrompter>(Prompter::Answer::No));
    main->openAtStartup();
    QVERIFY(main->session());
    QAction* entry = main->findChild<QAction*>(u"printSettings"_s);
    QVERIFY(entry);
    QCOMPARE(entry->text(), u"Настройка печати"_s);
    QCOMPARE(entry->toolTip(), u"ОТКРЫТЬ ФОРМУ ДЛЯ ИЗМЕНЕНИЯ НАСТРОЕК ПЕЧАТИ ПЛАТЕЖНОГО ДОКУМЕНТА"_s);
    QAction* button = main->findChild<QAction*>(u"printSettingsButton"_s);
    QVERIFY(button);
    QVERIFY(main->findChild<QToolBar*>(u"commandBar"_s)->actions().contains(button));
    QVERIFY(main->findChild<QMenu*>(u"printMenu"_s));

    for (QAction* a : {entry, button}) {
        QString shownTitle;
        int shownPage = -1;
        // Captures the locals by reference, which works because trigger() does not return until
        // the modal window is closed.
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<PrintSettingsWindow*>(QApplication::activeModalWidget());
            if (window) {
                shownTitle = window->windowTitle();
                shownPage = window->tabs()->currentIndex();
                // The window is left on the contract page, so the next opening must show page 0
                // again.
                window->tabs()->setCurrentIndex(PrintSettingsWindow::ContractPage);
                window->close();
            }
        });
        a->trigger();
        QCOMPARE(shownTitle, u"Настройка платежного документа"_s);
        QCOMPARE(shownPage, 0); // page 1 on every opening
    }
}

QTEST_MAIN(TestPrintSettingsWindow)
#include "tst_printsettingswindow.moc"
