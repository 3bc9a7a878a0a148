// The backup commands on a real menu bar and toolbar, offscreen: where the entries are, what the
// buttons run, and the chooser of archives driven by the keys a user presses.
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backuparchive.h"
#include "maintenance/backupcopy.h"
#include "maintenance/gui/backupchooser.h"
#include "maintenance/gui/backupcommands.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

using namespace TestSupport;
using namespace Qt::StringLiterals;

class TestBackupCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entriesAndButtons();
    void chooserRestoresTheSelectedArchive();
    void chooserKeepsItsPlaceOnABadArchive();
    void copyCommandsWithoutBackupFolder();

private:
    // Gives the texts of a menu's entries in order, leaving out separators.
    QStringList captions(QMenu* menu) const
    {
        QStringList list;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                list << a->text();
        return list;
    }
    // The folder used as the external medium; init stores it as the archive folder setting.
    QString medium() const { return m_place->path() + u"/medium"_s; }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    std::unique_ptr<QMainWindow> m_window;
    ScriptedPrompter m_prompter;
    // A child of m_window, so it goes when cleanup resets the window; each init makes a new one.
    BackupCommands* m_commands = nullptr;
    QMenu* m_openMenu = nullptr;
    QMenu* m_restoreMenu = nullptr;
    QToolBar* m_toolbar = nullptr;
    // Paths handed to the host's openDatabase and openFolder, in the order they came.
    QStringList m_opened;
    // The number of times the host's refresh was called.
    int m_refreshed = 0;
};

void TestBackupCommands::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open();
    m_session->flags().journalToFile = false;
    // A fresh prompter for each test, answering Yes, so recorded errors and information never
    // carry over between tests.
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    m_opened.clear();
    m_refreshed = 0;
    // Written before BackupCommands is made, so the archive commands find the medium.
    SettingsFile(m_place->home() + u"Tarvena.ini"_s).set(Keys::ArchiveFolder, medium());
    m_window = std::make_unique<QMainWindow>();
    m_openMenu = m_window->menuBar()->addMenu(u"Открыть"_s);
    m_restoreMenu = m_window->menuBar()->addMenu(u"Восстановление"_s);
    // An entry already in the menu; entriesAndButtons expects the restore commands to be placed in
    // front of it.
    m_restoreMenu->addAction(u"Лог ошибок"_s);
    m_toolbar = m_window->addToolBar(u"Команды"_s);
    BackupCommands::Host host;
    host.window = m_window.get();
    // The host reaches the prompter and the session through lambdas on this object, so both must
    // outlive m_commands.
    host.prompter = [this] { return &m_prompter; };
    host.session = [this] { return m_session.get(); };
    host.programFolder = m_place->home();
    host.progress = []() -> Progress& { return Progress::none(); };
    host.startProgress = [](const QString&) {};
    host.finishProgress = [] {};
    host.refresh = [this] { ++m_refreshed; };
    host.openDatabase = [this](const QString& path) { m_opened << path; };
    host.openFolder = [this](const QString& path) {
        m_opened << path;
        return true;
    };
    m_commands = new BackupCommands(host, m_window.get());
    // Adds the "Резервирование" menu between the two menus above, puts entries into both, and adds
    // the toolbar buttons.
    m_commands->install(m_window->menuBar(), m_openMenu, m_restoreMenu, m_toolbar);
    // The window is shown so that mouse clicks reach the toolbar buttons.
    m_window->show();
}

void TestBackupCommands::cleanup()
{
    // The window goes first and takes m_commands with it, before the session and the workplace
    // that its host lambdas point at are reset.
    m_window.reset();
    m_session.reset();
    m_place.reset();
}

void TestBackupCommands::entriesAndButtons()
{
    QStringList bar;
    for (QAction* a : m_window->menuBar()->actions())
        bar << a->text();
    QCOMPARE(bar, (QStringList{u"Открыть"_s, u"Резервирование"_s, u"Восстановление"_s}));
    QCOMPARE(captions(m_commands->backupMenu()),
             (QStringList{u"Обновить резервную копию"_s, u"Заархивировать на внешний носитель"_s,
                          u"Скопировать базу по состоянию на сегодня "_s}));
    QCOMPARE(captions(m_restoreMenu),
             (QStringList{u"Перейти на резервную копию"_s, u"С внешнего носителя в резервную копию"_s,
                          u"Свойства резервной копии"_s, u"Открыть резервную копию"_s, u"Лог ошибок"_s}));
    QCOMPARE(m_commands->backupMenu()->actions().first()->toolTip(),
             u"ВНЕСТИ ПОСЛЕДНИЕ ИЗМЕНЕНИЯ, СДЕЛАННЫЕ В ОСНОВНОЙ БАЗЕ В РЕЗЕРВНУЮ"_s);
    QCOMPARE(m_restoreMenu->actions().first()->toolTip(), u"НАЖМИТЕ ЭТУ КНОПКУ, ЕСЛИ ИСПОРТИЛАСЬ ОСНОВНАЯ БАЗА ПРОГРАММЫ"_s);
    QCOMPARE(captions(m_openMenu), QStringList{u"Открыть папку \"Save\""_s});

    // The toolbar button runs the menu entry: with the backup folder there, the copy is written.
    QDir().mkpath(m_place->folder() + u"Rezerv"_s);
    // A marker row in the main base; finding it in the copy proves that the click wrote a fresh
    // copy.
    m_session->db().exec(u"INSERT INTO VevoR (Familie) VALUES ('С кнопки')"_s);
    auto* update = m_toolbar->findChild<QAction*>(u"updateBackupCopyButton"_s);
    QVERIFY(update);
    QCOMPARE(update->toolTip(), u"Обновит резервную копию"_s);
    QWidget* button = m_toolbar->widgetForAction(update);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(m_prompter.errors.isEmpty(), qPrintable(m_prompter.errors.join(u'\n')));
    QCOMPARE(Database::open(m_place->folder() + u"Rezerv/VevoR.mdb"_s)->scalar(u"SELECT Familie FROM VevoR"_s).toString(),
             u"С кнопки"_s);
    QCOMPARE(m_toolbar->findChild<QAction*>(u"archiveButton"_s)->toolTip(), u"Заархивировать базу на внешний носитель"_s);

    // The archive button packs the copy onto the medium of the setting.
    QTest::mouseClick(m_toolbar->widgetForAction(m_toolbar->findChild<QAction*>(u"archiveButton"_s)), Qt::LeftButton);
    // Exactly one archive now lies in the archive folder for the program folder.
    QCOMPARE(BackupArchive::list(BackupArchive::folder(m_place->home())).size(), 1);

    m_openMenu->actions().first()->trigger();
    // The folder entry passes the program folder's "save" subfolder to openFolder.
    QCOMPARE(m_opened, QStringList{m_place->home() + u"save"_s});
}

void TestBackupCommands::chooserRestoresTheSelectedArchive()
{
    // Two archives of different copies: the one restored must be the one the keys selected.
    QHash<QString, QString> clientOf;
    // The chooser lists the archives it finds in this folder on the medium.
    QDir().mkpath(BackupArchive::folderOn(medium()));
    for (int i = 1; i <= 2; ++i) {
        Workplace source;
        const QString client = u"Из архива %1"_s.arg(i);
        // Each source copy gets its own client, so the restored base shows which archive was used.
        createDatabase(source.folder() + u"Rezerv"_s)->exec(u"INSERT INTO VevoR (Familie) VALUES (?)"_s, {client});
        // The two names differ only in the last digit of the time, 10-00-01 and 10-00-02.
        const QString archive = BackupArchive::folderOn(medium()) + u"Tarvena_01_02_24_10-00-0%1.zip"_s.arg(i);
        BackupArchive::write(source.folder(), archive, Progress::none());
        clientOf.insert(archive, client);
    }

    m_restoreMenu->findChild<QAction*>(u"restoreFromMedium"_s)->trigger();
    BackupChooser* chooser = m_window->findChild<BackupChooser*>(u"backupChooser"_s);
    QVERIFY(chooser);
    QVERIFY(QTest::qWaitForWindowExposed(chooser));
    QCOMPARE(chooser->windowTitle(), u"Выбор резервной копии для восстановления"_s);
    QStringList listed = chooser->archives();
    // Both lists are sorted, because the test does not fix the order in which the chooser lists
    // archives.
    listed.sort();
    QStringList expected = clientOf.keys();
    expected.sort();
    QCOMPARE(listed, expected);
    // For the documentation: TARVENA_SCREENSHOTS=DIR keeps a picture of the window.
    if (const QString shots = qEnvironmentVariable("TARVENA_SCREENSHOTS"); !shots.isEmpty())
        QVERIFY(chooser->grab().save(shots + u"/backup-chooser.png"_s));
    auto* list = chooser->findChild<QListWidget*>(u"archives"_s);
    // The key clicks below go to the focused widget, so the chooser is made active and the list
    // focused first.
    QApplication::setActiveWindow(chooser);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    // The accept button with no line selected: the error, and the window stays.
    QTest::mouseClick(chooser->findChild<QPushButton*>(u"accept"_s), Qt::LeftButton);
    QCOMPARE(m_prompter.errors, QStringList{u"Выделите выбранную для восстановления резервную копию."_s});
    QVERIFY(chooser->isVisible());

    // Down selects a line, Enter restores it.
    QTest::keyClick(list, Qt::Key_Down);
    const QString selected = chooser->selected();
    // The test does not fix which line Down picks, only that it is one of the two archives.
    QVERIFY(clientOf.contains(selected));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!chooser->isVisible());
    QCOMPARE(m_prompter.informed.last(), BackupArchive::restoredMessage());
    // The copy now holds the client of exactly the selected archive.
    QCOMPARE(Database::open(m_place->folder() + u"Rezerv/VevoR.mdb"_s)->scalar(u"SELECT Familie FROM VevoR"_s).toString(),
             clientOf.value(selected));
    // The chooser keeps its lines between showings.
    QCOMPARE(chooser->archives().size(), 2);
}

void TestBackupCommands::chooserKeepsItsPlaceOnABadArchive()
{
    const QString archive = BackupArchive::folderOn(medium()) + u"Tarvena_01_02_24_11-00-00.zip"_s;
    // The file starts like a zip but is not a valid archive, so its test fails.
    writeFile(archive, "PK\x03\x04 not really an archive");
    m_restoreMenu->findChild<QAction*>(u"restoreFromMedium"_s)->trigger();
    BackupChooser* chooser = m_window->findChild<BackupChooser*>(u"backupChooser"_s);
    QVERIFY(chooser && chooser->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(chooser));
    auto* list = chooser->findChild<QListWidget*>(u"archives"_s);
    const QPoint line = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line); // a double click starts with a click
    // A single click only selects the line and shows no error.
    QCOMPARE(m_prompter.errors.size(), 0);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
    // The double click tries the restore, the archive test fails, and exactly one error is shown.
    QCOMPARE(m_prompter.errors.size(), 1);
    QVERIFY(m_prompter.errors.first().startsWith(BackupArchive::testFailedMessage()));
    QVERIFY(chooser->isVisible());
    // The failed archive writes no copy, and the chooser stays open for another choice.
    QVERIFY(!QFileInfo::exists(m_place->folder() + u"Rezerv/VevoR.mdb"_s));
    QTest::mouseClick(chooser->findChild<QPushButton*>(u"close"_s), Qt::LeftButton);
    QVERIFY(!chooser->isVisible());
}

void TestBackupCommands::copyCommandsWithoutBackupFolder()
{
    m_restoreMenu->findChild<QAction*>(u"openBackupCopy"_s)->trigger();
    m_restoreMenu->findChild<QAction*>(u"switchToBackupCopy"_s)->trigger();
    // The fresh workplace has no Rezerv folder, so both commands show the same missing-folder
    // error.
    QCOMPARE(m_prompter.errors, QStringList(2, BackupCopy::missingFolderMessage()));
    QVERIFY(m_opened.isEmpty());
    // Neither command opens anything or refreshes the window.
    QCOMPARE(m_refreshed, 0);
    m_restoreMenu->findChild<QAction*>(u"restoreFromMedium"_s)->trigger();
    // With no archives on the medium, the error names the folder that was searched.
    QCOMPARE(m_prompter.errors.last(), BackupArchive::noArchivesMessage(BackupArchive::folderOn(medium())));
    m_restoreMenu->findChild<QAction*>(u"backupProperties"_s)->trigger();
    // The properties command reports the copy as not found through an information message, not
    // through an error.
    QVERIFY(m_prompter.informed.last().endsWith(u"\" не найден!"_s));

    QDir().mkpath(m_place->folder() + u"Rezerv"_s);
    m_restoreMenu->findChild<QAction*>(u"openBackupCopy"_s)->trigger();
    // Once the folder exists, the open command passes the path Rezerv/VevoR.mdb, even though the
    // test made only the folder.
    QCOMPARE(m_opened, QStringList{m_place->folder() + u"Rezerv/VevoR.mdb"_s});
}

QTEST_MAIN(TestBackupCommands)
#include "tst_backupcommands.moc"
