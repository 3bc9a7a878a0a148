// The start-up offer and the conversion commands of the menu "Восстановление" in the real main
// window.
#include "common/prompter.h"
#include "maintenance/gui/upgradecommands.h"
#include "maintenance/schemaupgrade.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/paramstore.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

namespace {
// A fixed moment for the main window's clock.
const FixedClock Clock15May(QDateTime(QDate(2026, 5, 15), QTime(12, 0)));

// A database of the current layout marked as made by an older version, with one client whose
// disconnection has the old open end.
void makeOld(const QString& folder, int version)
{
    // The layout is current, but the 'ver' row of nastr claims an older version. The disconnection
    // of client 8 ends on '2016-01-01', which an upgrade is expected to turn into Schema::OpenEnd.
    auto db = createDatabase(folder);
    db->exec(QStringLiteral("UPDATE nastr SET intznach = ? WHERE param = 'ver'"), {version});
    db->exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie) VALUES (8, 'Старый')"));
    db->exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (8, '2015-03-01', '2016-01-01')"));
}

// Reads 'ver' through a new connection, independent of any open session.
int versionOf(const QString& path) { return ParamStore(Database::open(path).get()).readInt(QStringLiteral("ver")); }
} // namespace

class TestUpgradeCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startupOffer_data();
    void startupOffer();
    void menuUpgradesChosenFileAndOpensIt();
    void menuDowngradeWritesCopy();

private:
    // The window runs without a progress window. The prompter's raw pointer is taken before
    // ownership moves to the window.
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
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

void TestUpgradeCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
}

// Yes upgrades to Schema::Version and opens. No opens with 3291 left as it was. Cancel opens
// nothing and leaves 3291 in the file.
void TestUpgradeCommands::startupOffer_data()
{
    QTest::addColumn<int>("answer"); // Prompter::Answer
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("version");
    QTest::newRow("Да") << int(Prompter::Answer::Yes) << true << Schema::Version;
    QTest::newRow("Нет") << int(Prompter::Answer::No) << true << 3291;
    QTest::newRow("Отмена") << int(Prompter::Answer::Cancel) << false << 3291;
}

void TestUpgradeCommands::startupOffer()
{
    QFETCH(int, answer);
    QFETCH(bool, opened);
    QFETCH(int, version);
    makeOld(m_home, 3291);
    auto w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer(answer)));
    // In every row the offer of conversion is the question asked at start-up.
    QVERIFY2(m_prompter->asked.contains(SchemaUpgrade::offerQuestion()), qPrintable(m_prompter->asked.join(u'\n')));
    QCOMPARE(w->session() != nullptr, opened);
    if (opened) {
        QCOMPARE(w->session()->version(), version);
        // The journal entry of the conversion appears only when the database was upgraded.
        QCOMPARE(journalLines(w->session()->db()).contains(QStringLiteral("Преобразование базы под новую версию")),
                 version == Schema::Version);
        // Date_pod is rewritten to the open end only by the upgrade.
        QCOMPARE(w->session()->db().scalar(QStringLiteral("SELECT Date_pod FROM Otkluch")).toString(),
                 version == Schema::Version ? Schema::OpenEnd : QStringLiteral("2016-01-01"));
    } else {
        // Cancel ends the program.
        QTRY_VERIFY(!w->isVisible());
    }
    // Destroying the window first means the version is read from the file after the window is
    // gone.
    w.reset();
    QCOMPARE(versionOf(m_home + QStringLiteral("VevoR.mdb")), version);
}

void TestUpgradeCommands::menuUpgradesChosenFileAndOpensIt()
{
    // The home folder holds a current database, so start-up opens without an offer. The older file
    // sits in branch/ and is picked through fileChoice when the command asks for a file.
    createDatabase(m_home);
    const QString otherFolder = m_dir->path() + QStringLiteral("/branch/");
    makeOld(otherFolder, 3300);
    auto w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->session());
    m_prompter->asked.clear();
    m_prompter->fileChoice = otherFolder + QStringLiteral("VevoR.mdb");
    QAction* action = w->upgradeCommands()->upgradeAction();
    QCOMPARE(action->text(), QStringLiteral("Преобразовать базу под новую версию"));
    QVERIFY(action->isEnabled());
    action->trigger();
    QVERIFY(w->session());
    // cleanPath removes differences such as doubled slashes before the paths are compared.
    QCOMPARE(QDir::cleanPath(w->session()->path()), QDir::cleanPath(otherFolder + QStringLiteral("VevoR.mdb")));
    QCOMPARE(w->session()->version(), Schema::Version);
    QVERIFY2(m_prompter->informed.join(u'\n').contains(UpgradeCommands::upgradeDoneMessage()),
             qPrintable(m_prompter->informed.join(u'\n')));
    QVERIFY(journalLines(w->session()->db()).contains(QStringLiteral("Преобразование базы под новую версию")));
    // After switching to the upgraded file, the window's commands are enabled again.
    QVERIFY(w->commandsEnabled());
}

void TestUpgradeCommands::menuDowngradeWritesCopy()
{
    createDatabase(m_home);
    auto w = start(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->session());
    const QString target = m_dir->path() + QStringLiteral("/prev/VevoR.mdb");
    // The folder of the target is made beforehand. The chooser below returns the target instead of
    // asking.
    QDir().mkpath(m_dir->path() + QStringLiteral("/prev"));
    QString proposed;
    w->upgradeCommands()->setTargetChooser([&](const QString& p) {
        proposed = p;
        return target;
    });
    w->upgradeCommands()->downgradeAction()->trigger();
    // The path the command proposes lies under the program folder.
    QVERIFY(proposed.startsWith(m_home));
    QCOMPARE(versionOf(target), SchemaUpgrade::PreviousVersion);
    // The copy is written at PreviousVersion while the open session stays at the current version.
    QCOMPARE(w->session()->version(), Schema::Version);
    QVERIFY2(m_prompter->informed.join(u'\n').contains(UpgradeCommands::downgradeDoneMessage()),
             qPrintable(m_prompter->informed.join(u'\n')));
    QVERIFY(journalLines(w->session()->db()).contains(QStringLiteral("Преобразование базы под старую версию")));
}

QTEST_MAIN(TestUpgradeCommands)
#include "tst_upgradecommands.moc"
