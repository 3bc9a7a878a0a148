// The settings window on a real database, offscreen: its pages, what a change writes and applies,
// and who may see which page.
#include "common/prompter.h"
#include "register/clientlistmodel.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/gui/settingswindow.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace TestSupport;

class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void administratorSeesEveryPage();
    void cashierIsSentBackToTheFirstPage();
    void aSwitchWritesItsKeyAndExplainsOnlyWhenClicked();
    void fontSizeAppliesAtOnce();
    void sessionSwitchesHoldForTheOpening();
    void columnsPageHidesColumnsAndRenamesThem();
    void settingsPageFitsTheScreen();

private:
    // Builds a main window on the test folder and opens its database the same way program start
    // does. The window owns the prompter. The raw pointer in m_prompter is valid only while that
    // window lives, and each call replaces it with the newest window's prompter.
    std::unique_ptr<MainWindow> makeWindow()
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::No);
        // The pointer is taken before the move, because the unique_ptr is empty once its contents
        // move into the window.
        m_prompter = prompter.get();
        w->setPrompter(std::move(prompter));
        // The prompter is set first so that anything the opening reports already reaches the
        // scripted prompter, where the tests can read it.
        w->openAtStartup();
        return w;
    }
    // Collects the tab texts in tab order, so that a whole page list can be checked with one
    // QStringList comparison.
    QStringList tabTitles(SettingsWindow& s) const
    {
        QStringList titles;
        for (int i = 0; i < s.tabs()->count(); ++i)
            titles << s.tabs()->tabText(i);
        return titles;
    }
    // Held by pointer so that init can replace it before every test. Destroying the previous
    // QTemporaryDir removes the previous folder, so no test sees files another test wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Ends with a slash, because the tests append file names such as Tarvena.ini or stolb.ini to
    // it directly.
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

// Runs before each test slot, so every test starts from a new folder holding a database with
// exactly one client.
void TestSettingsWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    auto db = createDatabase(m_dir->path());
    // The client row goes in through plain SQL, before any window exists, so the window finds it
    // when it opens the database.
    db->exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo) VALUES ('Иванов', 'Иван', 'Иванович')"));
}

void TestSettingsWindow::administratorSeesEveryPage()
{
    auto w = makeWindow();
    // The window from makeWindow has no login set, and with it all seven pages appear in this
    // fixed order.
    auto s = w->createSettingsWindow();
    QCOMPARE(tabTitles(*s), (QStringList{QStringLiteral("Настройки"), QStringLiteral("Пароли"), QStringLiteral("Столбцы"),
                                         QStringLiteral("Конструктор, Клиент-Сбербанк"), QStringLiteral("Реестр работы"),
                                         QStringLiteral("Администрирование"), QStringLiteral("Тарифы")}));
    // Every page must open without a refusal, and the check below shows that none of them sent a
    // message to the prompter.
    for (int i = 0; i < s->tabs()->count(); ++i)
        QVERIFY(s->showPage(s->tabs()->tabText(i)));
    QVERIFY(m_prompter->informed.isEmpty());
    // The savings-bank settings share their page with the user-defined columns.
    QVERIFY(s->showPage(QStringLiteral("Конструктор, Клиент-Сбербанк")));
    // The field is looked up by object name across the whole window. The ancestor check then
    // proves it sits on the page that showPage just made current. On a fresh database it holds
    // 0000.
    auto* code = s->findChild<QLineEdit*>(QStringLiteral("Edit28"));
    QVERIFY(code);
    QVERIFY(s->tabs()->currentWidget()->isAncestorOf(code));
    QCOMPARE(code->text(), QStringLiteral("0000"));
}

void TestSettingsWindow::cashierIsSentBackToTheFirstPage()
{
    auto w = makeWindow();
    // The login is changed before the settings window is created. It has no rights at all.
    w->session()->setLogin(QStringLiteral("кассир"), UserRights::none());
    auto s = w->createSettingsWindow();
    // Each restricted page is refused the same way: showPage returns false, the first tab stays
    // current, and a notice names the user allowed in. informed.last() needs at least one message,
    // so every refusal must produce one.
    for (const QString& page : {QStringLiteral("Пароли"), QStringLiteral("Реестр работы"), QStringLiteral("Тарифы")}) {
        QVERIFY(!s->showPage(page));
        QCOMPARE(s->tabs()->currentIndex(), 0);
        QVERIFY(m_prompter->informed.last().startsWith(QStringLiteral("Вход на эту закладку разрешен только пользователю")));
    }
    // The columns page stays open to a user without rights.
    QVERIFY(s->showPage(QStringLiteral("Столбцы")));
}

void TestSettingsWindow::aSwitchWritesItsKeyAndExplainsOnlyWhenClicked()
{
    auto w = makeWindow();
    auto s = w->createSettingsWindow();
    // Taken only after creation, so the count below measures messages caused by clicks alone.
    const qsizetype before = m_prompter->informed.size(); // loading explains nothing
    auto* box = s->findChild<QCheckBox*>(QStringLiteral("CheckBox12"));
    QVERIFY(box);
    QVERIFY(!box->isChecked());
    // One click both stores the new state and explains it. The value is read from the file at
    // once, so it is written on the click and not when the window closes.
    box->click();
    // The same IniFile object is read again after the second click and must then see "0". The test
    // therefore relies on readString seeing writes made after the object was built.
    const IniFile ini(m_home + QStringLiteral("Tarvena.ini"));
    QCOMPARE(ini.readString(QStringLiteral("Nastr"), QStringLiteral("CheckBox12")), QStringLiteral("1"));
    QCOMPARE(m_prompter->informed.size(), before + 1);
    QVERIFY(m_prompter->informed.last().startsWith(QStringLiteral("При вводе нового клиента в базу программа проверит")));
    box->click();
    QCOMPARE(ini.readString(QStringLiteral("Nastr"), QStringLiteral("CheckBox12")), QStringLiteral("0"));
    // Turning the switch off gives a different explanation, recognised by its negative wording.
    QVERIFY(m_prompter->informed.last().contains(QStringLiteral("не будет проверять")));
    // A second window reads what the first one wrote.
    auto again = w->createSettingsWindow();
    // A second window shows the switch off, which is the state the second click wrote to the file.
    QVERIFY(!again->findChild<QCheckBox*>(QStringLiteral("CheckBox12"))->isChecked());
}

void TestSettingsWindow::fontSizeAppliesAtOnce()
{
    auto w = makeWindow();
    auto s = w->createSettingsWindow();
    auto* size = s->findChild<QSpinBox*>(QStringLiteral("SpinEdit1"));
    // On a fresh folder the spin box shows 11, and the client list already uses that size.
    QCOMPARE(size->value(), 11);
    QCOMPARE(w->clientView()->font().pointSize(), 11);
    // The new size reaches the client list while the settings window is still open. It is also
    // stored as SpinEdit1 in the Nastr section.
    size->setValue(15);
    QCOMPARE(w->clientView()->font().pointSize(), 15);
    QCOMPARE(IniFile(m_home + QStringLiteral("Tarvena.ini")).readInt(QStringLiteral("Nastr"), QStringLiteral("SpinEdit1"), 0), 15);
}

void TestSettingsWindow::sessionSwitchesHoldForTheOpening()
{
    // Both keys are written before the window exists, each opposite to the state the opening
    // forces: undo on, journal off.
    IniFile(m_home + QStringLiteral("Tarvena.ini")).writeBool(QStringLiteral("Nastr"), QStringLiteral("CheckBox7"), true);
    IniFile(m_home + QStringLiteral("Tarvena.ini")).writeBool(QStringLiteral("Nastr"), QStringLiteral("CheckBox9"), false);
    auto w = makeWindow();
    // Every opening starts with the journal file on and undo off, whatever the file says.
    QVERIFY(w->session()->flags().journalToFile);
    QVERIFY(!w->session()->flags().undoEnabled);
    auto s = w->createSettingsWindow();
    auto* undo = s->findChild<QCheckBox*>(QStringLiteral("CheckBox7"));
    // The undo box shows the session's state, which is off, not the true value stored in the file.
    QVERIFY(!undo->isChecked());
    undo->click();
    QVERIFY(w->session()->flags().undoEnabled);
    auto* journal = s->findChild<QCheckBox*>(QStringLiteral("CheckBox9"));
    auto* limit = s->findChild<QSpinBox*>(QStringLiteral("SpinEdit3"));
    // The limit spin box is enabled only while the journal switch is on.
    QVERIFY(journal->isChecked() && limit->isEnabled());
    // One click both clears the session flag and disables the limit field.
    journal->click();
    QVERIFY(!w->session()->flags().journalToFile);
    QVERIFY(!limit->isEnabled());
}

void TestSettingsWindow::columnsPageHidesColumnsAndRenamesThem()
{
    auto w = makeWindow();
    auto s = w->createSettingsWindow();
    auto* shown = s->findChild<QListWidget*>(QStringLiteral("shownFields"));
    // The list holds 26 fields, and the surname is the second one.
    QCOMPARE(shown->count(), 26);
    QListWidgetItem* surname = shown->item(1);
    QCOMPARE(surname->text(), QStringLiteral("Фамилия"));
    QCOMPARE(surname->checkState(), Qt::Checked);
    // Unchecking hides the column in the client view at once. Checking it again brings it back at
    // width 100 rather than at the width 0 that a hidden column is stored with.
    surname->setCheckState(Qt::Unchecked);
    QVERIFY(w->clientView()->isColumnHidden(ClientListModel::Surname));
    surname->setCheckState(Qt::Checked);
    QVERIFY(!w->clientView()->isColumnHidden(ClientListModel::Surname));
    QCOMPARE(w->clientView()->columnWidth(ClientListModel::Surname), 100);

    auto* street = s->findChild<QLineEdit*>(QStringLiteral("caption_ulitca"));
    street->clear();
    // The text is typed key by key. After the last key, both the header of the client list and the
    // kolon/ulitca entry of stolb.ini hold the whole word.
    QTest::keyClicks(street, QStringLiteral("Street"));
    QCOMPARE(w->clientView()->model()->headerData(ClientListModel::Street, Qt::Horizontal).toString(), QStringLiteral("Street"));
    QCOMPARE(IniFile(m_home + QStringLiteral("stolb.ini")).readString(QStringLiteral("kolon"), QStringLiteral("ulitca")),
             QStringLiteral("Street"));
    // The widths survive a restart: a hidden column is stored as width 0.
    shown->item(2)->setCheckState(Qt::Unchecked); // "Имя"
    // saveState(true) writes the column state to disk. The settings window is destroyed before the
    // main window it was made from, and only then is a new main window opened on the same folder.
    QVERIFY(w->saveState(true));
    s.reset();
    w.reset();
    auto again = makeWindow();
    // The hidden first-name column and the renamed street header both come back from the files.
    QVERIFY(again->clientView()->isColumnHidden(ClientListModel::FirstName));
    QCOMPARE(again->clientView()->model()->headerData(ClientListModel::Street, Qt::Horizontal).toString(), QStringLiteral("Street"));
}

void TestSettingsWindow::settingsPageFitsTheScreen()
{
    // A 1280×800 screen: the page "Настройки" needs no sideways scrolling, and the path of the
    // key program can be read in its field.
    auto w = makeWindow();
    auto s = w->createSettingsWindow();
    // The window is sized to the screen, shown and waited on, so the layout has run and the widths
    // below are real ones.
    s->resize(1280, 800);
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.get()));
    QCOMPARE(s->tabs()->tabText(s->tabs()->currentIndex()), QStringLiteral("Настройки"));
    // findChild returns the first scroll area under the current page, and the test expects the
    // page's content to live inside it.
    auto* scroll = s->tabs()->currentWidget()->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // On failure the message prints both widths, content first.
    QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
    auto* path = s->findChild<QLineEdit*>(QStringLiteral("Edit30"));
    QVERIFY(path);
    // The key program's path field must be at least 250 pixels wide. On failure the actual width
    // is printed.
    QVERIFY2(path->width() >= 250, qPrintable(QString::number(path->width())));
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
