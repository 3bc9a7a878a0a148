// The main window's start and shutdown around the backup copy and the lock file, on real
// program folders.
#include "common/prompter.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

namespace {
// Every window here sees noon on 15 May 2026.
const FixedClock Clock15May(QDateTime(QDate(2026, 5, 15), QTime(12, 0)));

// Adds n clients that have only a surname, "Клиент 0" to "Клиент n-1".
void addClients(Database& db, int n)
{
    for (int i = 0; i < n; ++i)
        db.exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES (?)"), {QStringLiteral("Клиент %1").arg(i)});
}

// Gives its answers in turn, then No.
class TurnPrompter : public ScriptedPrompter {
public:
    explicit TurnPrompter(QList<Answer> answers) : m_answers(std::move(answers)) {}
    // Records each question, as the base prompter's asked list does, and returns the queued
    // answers in order. Once the queue is empty it answers No.
    Answer ask(const QString& text, Choices) override
    {
        asked << text;
        return m_answers.isEmpty() ? Answer::No : m_answers.takeFirst();
    }

private:
    QList<Answer> m_answers;
};
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void missingDatabaseOpensBackupCopyAndNeverOverwritesIt();
    void fallbackIsNotRememberedAsTheDatabaseFolder();
    void closingAsksBeforeShrinkingTheBackupCopy();
    void copyTheLockFileCannotHoldSaysWhy();

private:
    // Unlike the main-window tests, the caller picks the prompter, so TurnPrompter can be used
    // here. The prompter is set before openAtStartup, so every startup message reaches it.
    std::unique_ptr<MainWindow> start(std::unique_ptr<ScriptedPrompter> prompter)
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        c.clock = &Clock15May;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        m_prompter = prompter.get();
        w->setPrompter(std::move(prompter));
        w->openAtStartup();
        w->show();
        return w;
    }
    QString rezerv() const { return m_home + QStringLiteral("Rezerv/VevoR.mdb"); }
    SettingsFile ini() const { return SettingsFile(m_home + QStringLiteral("Tarvena.ini")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

// Only a backup copy with 40 clients exists at first. There is no live VevoR.mdb in the home
// folder unless a test creates one.
void TestStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    addClients(*createDatabase(m_home + QStringLiteral("Rezerv")), 40);
}

void TestStartup::missingDatabaseOpensBackupCopyAndNeverOverwritesIt()
{
    // The backup's bytes are kept so the test can prove they never change.
    const QByteArray backup = readFile(rezerv());
    auto w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    // Opening the backup copy must not create a live database.
    QVERIFY(!QFileInfo::exists(m_home + QStringLiteral("VevoR.mdb")));
    QVERIFY(w->session());
    QVERIFY(w->session()->isBackupCopy());
    QCOMPARE(w->session()->clientCount(), 40);
    QVERIFY(!w->commandsEnabled());
    QVERIFY2(m_prompter->informed.join(u'\n').contains(QStringLiteral("Открыта резервная копия")),
             qPrintable(m_prompter->informed.join(u'\n')));

    // Even with changes flagged, closing on the backup copy does not offer to update it.
    w->session()->flags().dataChanged = true;
    QVERIFY(w->close());
    QVERIFY2(!m_prompter->asked.contains(QStringLiteral("Обновить резервную копию?")), qPrintable(m_prompter->asked.join(u'\n')));
    w.reset();
    QCOMPARE(readFile(rezerv()), backup);
    QVERIFY(!QFileInfo::exists(m_home + QStringLiteral("VevoR.mdb")));
}

void TestStartup::fallbackIsNotRememberedAsTheDatabaseFolder()
{
    // The last database opened is asked for at start; it is damaged, the backup copy is shown.
    const QByteArray damaged = QByteArray("SQLite format 3") + '\0' + QByteArray(4000, '\x33');
    writeFile(m_home + QStringLiteral("VevoR.mdb"), damaged);
    SettingsFile settings = ini();
    // Start-up is pointed at the last folder, which is the home folder holding the damaged file.
    QVERIFY(settings.set(Keys::OpenHomeAtStart, false));
    QVERIFY(settings.set(Keys::LastDatabaseFolder, QDir::toNativeSeparators(m_home)));
    auto w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->session() && w->session()->isBackupCopy());
    QVERIFY(w->close());
    w.reset();
    // The remembered folder is still the home folder, not Rezerv, which only stood in for it.
    QCOMPARE(settings.get(Keys::LastDatabaseFolder), QDir::toNativeSeparators(m_home));

    // The next start still shows the backup copy for viewing: it never edits it.
    w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->session());
    QVERIFY(w->session()->isBackupCopy());
    QVERIFY(w->session()->isReadOnly());
    QVERIFY(w->close());
    w.reset();
    // Neither start touched the damaged file.
    QCOMPARE(readFile(m_home + QStringLiteral("VevoR.mdb")), damaged);
}

void TestStartup::closingAsksBeforeShrinkingTheBackupCopy()
{
    // A live database with 1 client against a backup copy with 40.
    addClients(*createDatabase(m_dir->path()), 1);
    const QByteArray backup = readFile(rezerv());
    // Yes to updating the copy, then No to the warning that the copy would shrink.
    auto prompter = std::make_unique<TurnPrompter>(QList<Prompter::Answer>{Prompter::Answer::Yes, Prompter::Answer::No});
    auto w = start(std::move(prompter));
    QVERIFY(w->session() && !w->session()->isReadOnly());
    w->session()->flags().dataChanged = true;
    QVERIFY(w->close());
    QCOMPARE(m_prompter->asked.size(), 2);
    QCOMPARE(m_prompter->asked.at(0), QStringLiteral("Обновить резервную копию?"));
    // The second question names both counts: 40 in the copy and 1 in the database.
    QVERIFY2(m_prompter->asked.at(1).contains(QStringLiteral("клиентов 40 (в базе 1)")), qPrintable(m_prompter->asked.at(1)));
    w.reset();
    // Answering No kept the backup copy byte for byte.
    QCOMPARE(readFile(rezerv()), backup);
}

void TestStartup::copyTheLockFileCannotHoldSaysWhy()
{
    addClients(*createDatabase(m_dir->path()), 2);
    // A folder takes the lock file's name, so the lock cannot be created there. The database then
    // opens read-only, and it is not the backup copy.
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("VevoR.ldb")));
    auto w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->session());
    QVERIFY(w->session()->isReadOnly());
    QVERIFY(!w->session()->isBackupCopy());
    const QString told = m_prompter->informed.join(u'\n');
    // The message must name the lock file and say the database is open for viewing only.
    QVERIFY2(told.contains(QStringLiteral("VevoR.ldb")) && told.contains(QStringLiteral("только для просмотра")), qPrintable(told));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
