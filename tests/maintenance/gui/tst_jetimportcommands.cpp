// The window side of the import of old Jet databases: the command of "Восстановление", the report
// window and the offer made when an old file is opened.
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/gui/jetimportcommands.h"
#include "maintenance/gui/jetimportreportwindow.h"
#include "store/database.h"
#include "support/testsupport.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>

namespace {
QString fixture(const QString& name)
{
    const QString path = qEnvironmentVariable("TARVENA_JET_FIXTURES") + u'/' + name;
    if (!QFileInfo::exists(path))
        qFatal("missing Jet fixture %s", qPrintable(path));
    return path;
}

struct Office {
    QTemporaryDir dir;
    QWidget window;
    ScriptedPrompter prompter{Prompter::Answer::Yes};
    QStringList opened;
    JetImportCommands commands;

    Office()
        : commands({&window, [this] { return &prompter; }, []() -> Progress& { return Progress::none(); },
                    [](const QString&) {}, [] {}, [this](const QString& path) { opened << path; },
                    [] { return QString(); }, dir.path() + u'/'},
                   nullptr)
    {
    }
};
} // namespace

class TestJetImportCommands : public QObject {
    Q_OBJECT
private slots:
    void menuCommandImportsAndReports();
    void openingAJetFileOffersTheImport();
};

// The user picks "Импортировать базу старого формата (.mdb)", chooses the old file and the new
// file's name; the report lists every table with its counts, and after it is closed the new
// database is opened on request.
void TestJetImportCommands::menuCommandImportsAndReports()
{
    Office office;
    QMenu restore(QStringLiteral("Восстановление"));
    office.commands.install(&restore);
    QCOMPARE(office.commands.action()->text(), QStringLiteral("Импортировать базу старого формата (.mdb)"));
    office.prompter.fileChoice = fixture(QStringLiteral("VevoR-jet4-small.mdb"));
    const QString target = office.dir.filePath(QStringLiteral("new/VevoR.mdb"));
    QDir().mkpath(office.dir.filePath(QStringLiteral("new")));
    office.prompter.textAnswers << target;

    office.window.show();
    restore.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&restore));
    restore.setActiveAction(office.commands.action());
    QTest::keyClick(&restore, Qt::Key_Return);

    JetImportReportWindow* report = office.commands.reportWindow();
    QVERIFY(report);
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(report->table()->rowCount(), 21);
    bool clientsListed = false;
    for (int r = 0; r < report->table()->rowCount(); ++r)
        if (report->table()->item(r, 0)->text() == QLatin1String("VevoR")) {
            clientsListed = true;
            QCOMPARE(report->table()->item(r, 1)->text(), QStringLiteral("40"));
            QCOMPARE(report->table()->item(r, 2)->text(), QStringLiteral("40"));
        }
    QVERIFY(clientsListed);
    QVERIFY(report->lines()->toPlainText().contains(QDir::toNativeSeparators(target)));
    QVERIFY(office.opened.isEmpty());

    QVERIFY(QTest::qWaitForWindowExposed(report));
    QTest::keyClick(report, Qt::Key_Escape);
    QCOMPARE(office.opened, QStringList{target});
    QVERIFY(office.prompter.asked.last().contains(QStringLiteral("Открыть импортированную базу")));
}

// Opening an old file asks whether to import it; a database of ours is left to the usual opening.
void TestJetImportCommands::openingAJetFileOffersTheImport()
{
    Office office;
    const QString ours = TestSupport::databaseFile(office.dir.filePath(QStringLiteral("db")));
    TestSupport::createDatabase(office.dir.filePath(QStringLiteral("db")));
    QVERIFY(!office.commands.offerFor(ours));
    QVERIFY(office.prompter.asked.isEmpty());

    const QString target = office.dir.filePath(QStringLiteral("VevoR.mdb")); // the proposed home database
    office.prompter.textAnswers << target;
    QVERIFY(office.commands.offerFor(fixture(QStringLiteral("VevoR-jet4-small.mdb"))));
    QVERIFY(office.prompter.asked.first().contains(QStringLiteral("база старого формата")));
    QVERIFY(office.prompter.textPrompts.first().endsWith(u'\t' + QDir::toNativeSeparators(target)));
    QVERIFY(QFileInfo::exists(target));
    auto db = Database::open(target);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt(), 40);
}

QTEST_MAIN(TestJetImportCommands)
#include "tst_jetimportcommands.moc"
