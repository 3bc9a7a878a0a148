// The letters of the menu "Печать" and "Показать расходники" installed on a real menu bar,
// offscreen: each entry builds its document from the current client, refuses with the system's
// messages, and the debtors run asks before it starts.
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/document.h"
#include "documents/documentkeys.h"
#include "documents/gui/lettercommands.h"
#include "documents/templates.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Each test gets two clients in VevoR, the shipped templates and three contract texts, and a main
// window whose menu bar carries the commands. Every document the commands output is collected in
// m_shown instead of being shown.
class TestLetterCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menusAreInstalledOnce();
    void entriesMakeTheirDocuments();
    void withoutClientsRefuseButBlanksPrint();
    void debtorsRunAsksAndRespectsTheAnswer();

private:
    // Looks up an action by object name anywhere under the menu bar; an entry that is not there
    // gives null.
    QAction* action(const char* name) { return m_window->menuBar()->findChild<QAction*>(QString::fromLatin1(name)); }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    std::unique_ptr<QMainWindow> m_window;
    ScriptedPrompter m_prompter;
    LetterCommands* m_commands = nullptr;
    int m_client = 0;
    int m_row = 0;
    QList<int> m_clients;
    QList<Document> m_shown;
    FixedClock m_clock{QDateTime(QDate(2012, 3, 6), QTime(11, 15))};
};

void TestLetterCommands::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    m_session->flags().journalToFile = false;
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    m_shown.clear();
    Database& db = m_session->db();
    // Both clients are in kvartal 3, with Dolg -200 and -80. The block test's threshold of -100
    // falls between them.
    db.exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, DatPod, Varopl, Dolg) VALUES "
            "(1, 'Петров', 'Пётр', 'Ильич', 'Мира', '7', '3', '2010-01-01', 1, -200), "
            "(2, 'Орлов', 'Олег', 'Ильич', 'Мира', '9', '3', '2010-01-01', 1, -80)"_s);
    Templates::ensureShipped(m_place->home()); // as the program does at start
    // Written after ensureShipped, so these three files hold this text.
    for (const char* name : {"Dogovor.txt", "Dogovor1.txt", "Dogovor2.txt"})
        writeFile(m_place->home() + QString::fromLatin1(name), "Текст");
    m_client = 1;
    m_row = 1;
    m_clients = {1, 2};
    m_window = std::make_unique<QMainWindow>();
    m_window->menuBar()->addMenu(u"Сервис"_s);
    LetterCommands::Host host;
    host.window = m_window.get();
    // The host reads the prompter, session and client state through lambdas, so a test can change
    // m_client, m_clients or m_row after install and the commands see the new values.
    host.prompter = [this] { return &m_prompter; };
    host.session = [this] { return m_session.get(); };
    host.currentClient = [this] { return m_client; };
    host.listedClients = [this] { return m_clients; };
    host.currentRow = [this] { return m_row; };
    host.goToRow = [this](int row) { m_row = row; };
    host.progress = []() -> Progress& { return Progress::none(); };
    host.startProgress = [](const QString&) {};
    host.finishProgress = [] {};
    host.programFolder = m_place->home();
    // Every output document is recorded; the two flags are ignored.
    host.output = [this](QWidget*, const Document& d, bool, bool) { m_shown << d; };
    m_commands = new LetterCommands(host, m_window.get());
    m_commands->install(m_window->menuBar());
    m_window->show();
}

void TestLetterCommands::cleanup()
{
    // The window goes first, before the session its commands reach through the host.
    m_window.reset();
    m_session.reset();
    m_place.reset();
}

void TestLetterCommands::menusAreInstalledOnce()
{
    QStringList titles;
    for (QAction* a : m_window->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{u"Сервис"_s, u"Печать"_s})); // the existing "Сервис" is used
    QStringList entries;
    QMenu* print = nullptr;
    // The first QMenu among the warning action's associated objects is taken as the "Печать" menu.
    for (QObject* o : action("printWarning")->associatedObjects())
        print = print ? print : qobject_cast<QMenu*>(o);
    QVERIFY(print);
    for (QAction* a : print->actions())
        entries << a->text();
    QCOMPARE(entries, (QStringList{u"Предупреждение"_s, u"Предупреждения всем должникам"_s, u"Предупреждения всему кварталу"_s,
                                   u"Карту клиента"_s, u"2 экз. договора"_s, u"Заявление"_s, u"2 экз. чистого договора"_s,
                                   u"Чистое заявление"_s}));
    QVERIFY(action("showExpenses"));
}

void TestLetterCommands::entriesMakeTheirDocuments()
{
    action("printWarning")->trigger();
    action("printCard")->trigger();
    action("printContract")->trigger();
    action("printApplication")->trigger();
    QCOMPARE(m_shown.size(), 4);
    QCOMPARE(m_shown.at(0).title, u"Предупреждение"_s);
    QVERIFY(m_shown.at(0).pages.first().contains(u"Петров Пётр Ильич"_s));
    QCOMPARE(m_shown.at(1).title, u"Карта клиента"_s);
    QCOMPARE(m_shown.at(2).pages.size(), 2); // the contract twice
    QCOMPARE(m_shown.at(3).title, u"Заявление"_s);

    // A client who owes nothing below the threshold gets no letter and no message.
    SettingsFile(m_place->home() + u"Tarvena.ini"_s).set(DocKeys::WarningThreshold, u"-500"_s);
    action("printWarning")->trigger();
    QCOMPARE(m_shown.size(), 4);
    QVERIFY(m_prompter.informed.isEmpty() && m_prompter.errors.isEmpty());

    // The block list asks for the block and the threshold; a bad threshold is an error.
    m_prompter.textAnswers = {u"3"_s, u"-100"_s, u"3"_s, u"сто"_s};
    action("printWarningBlock")->trigger();
    QCOMPARE(m_shown.size(), 5);
    // -100 takes Петров at -200 and leaves out Орлов at -80.
    QVERIFY(m_shown.last().pages.first().contains(u"Петров"_s));
    QVERIFY(!m_shown.last().pages.first().contains(u"Орлов"_s));
    action("printWarningBlock")->trigger();
    QCOMPARE(m_prompter.errors, QStringList{u"Вы неправильно ввели сумму задолженности!"_s});
    QCOMPARE(m_shown.size(), 5);
}

void TestLetterCommands::withoutClientsRefuseButBlanksPrint()
{
    // No current client and an empty list make the contract and application refuse.
    m_client = 0;
    m_clients.clear();
    action("printContract")->trigger();
    action("printApplication")->trigger();
    QCOMPARE(m_prompter.errors, (QStringList{u"Отсутствуют клиенты, воспользуйтесь функцией печати чистого договора!"_s,
                                             u"Отсутствуют клиенты, воспользуйтесь функцией печати чистого заявления!"_s}));
    QVERIFY(m_shown.isEmpty());
    action("printBlankContract")->trigger();
    action("printBlankApplication")->trigger();
    QCOMPARE(m_shown.size(), 2);
    // The blank contract leaves the year to be filled in.
    QVERIFY(m_shown.first().pages.first().contains(u"20___г."_s));
}

void TestLetterCommands::debtorsRunAsksAndRespectsTheAnswer()
{
    m_prompter = ScriptedPrompter(Prompter::Answer::No);
    // The No answer stops the run before any document is made.
    action("printWarningDebtors")->trigger();
    QCOMPARE(m_prompter.asked, QStringList{u"Сейчас будет произведена печать  документов всем клиентам. Всё правильно?"_s});
    QVERIFY(m_shown.isEmpty());

    // Yes to both: the run starts again from the first client.
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    action("printWarningDebtors")->trigger();
    QCOMPARE(m_prompter.asked.size(), 2);
    // goToRow moved the current row from 1 to 0, the first client.
    QCOMPARE(m_row, 0);
    QCOMPARE(m_shown.size(), 1);
    // The run outputs one document holding two pages, not a document per page.
    QCOMPARE(m_shown.first().pages.size(), 2);
}

QTEST_MAIN(TestLetterCommands)
#include "tst_lettercommands.moc"
