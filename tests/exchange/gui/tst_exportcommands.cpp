// The exports of the menu "Работа с Excel" in the real main window, offscreen: the proposed file
// in the save dialog, a path typed into it and Enter, the sheet opened through the desktop.
#include "common/prompter.h"
#include "register/gui/mainwindow.h"
#include "register/gui/progresswindow.h"
#include "store/database.h"
#include "support/testsupport.h"
#include "support/windowwatcher.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

using namespace TestSupport;

// Stands for the desktop: takes the files the program asks to open.
class DesktopStandIn : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    // Called for file URLs once setUrlHandler points QDesktopServices here, so no real program
    // opens.
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

class TestExportCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clientsSavedWhereTypedAndOpened();
    void duplicatesNoneFoundAsksForNoFile();

private:
    std::unique_ptr<MainWindow> makeWindow();
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    std::unique_ptr<ProgressWindow> m_progress;
    // Points into the prompter the window owns; set again by each makeWindow and valid only while
    // that window lives.
    ScriptedPrompter* m_prompter = nullptr;
    DesktopStandIn m_desktop;
};

void TestExportCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Ends in "/" because the program folder and the target are built by appending names to it.
    m_home = m_dir->path() + u'/';
    auto db = createDatabase(m_dir->path());
    // The tariff 1 that every client below points to through Varopl.
    db->exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"));
    // The third surname holds a quote, "&" and angle brackets, which the sheet must keep as plain
    // text.
    const QStringList surnames{QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("О'Хара & <Ко>")};
    for (int n = 1; n <= surnames.size(); ++n)
        db->exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ulitca, Dom, Numdog, Varopl, DatPod, Dolg) "
                                "VALUES (?, ?, ?, ?, ?, 1, '2010-01-01', ?)"),
                 {n, surnames.at(n - 1), QStringLiteral("Ленина %1").arg(n), QStringLiteral("1"),
                  QStringLiteral("00%1").arg(n), -100.25 * n});
    // From here until cleanup, opening a file through the desktop only records its path in
    // m_desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "open");
}

void TestExportCommands::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_desktop.opened.clear();
}

std::unique_ptr<MainWindow> TestExportCommands::makeWindow()
{
    MainWindow::Context c;
    c.programFolder = m_home;
    // The window receives a raw pointer, so the progress window is owned here and replaced with
    // each new window.
    m_progress = std::make_unique<ProgressWindow>();
    auto w = std::make_unique<MainWindow>(c, m_progress.get());
    // Answers Yes to every question; the window takes ownership, m_prompter keeps a pointer to
    // read what was told.
    auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes);
    m_prompter = prompter.get();
    w->setPrompter(std::move(prompter));
    w->openAtStartup();
    w->show();
    return w;
}

void TestExportCommands::clientsSavedWhereTypedAndOpened()
{
    auto w = makeWindow();
    QAction* exportClients = findAction(w.get(), QStringLiteral("Экспортировать клиентов в Excel"));
    QVERIFY(exportClients);
    QVERIFY(exportClients->isEnabled());
    // Typed key by key with QTest, so only ASCII characters go into the path.
    const QString target = m_home + QStringLiteral("list.xlsx"); // typed, so ASCII only
    QString proposed;
    Watcher watcher([&](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        if (!dialog)
            return true;
        // Activating the dialog gives its file name field the focus; while no line edit has focus
        // the callback returns false.
        QApplication::setActiveWindow(dialog);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!edit)
            return false;
        // The proposed file is the dialog's folder joined with the name shown, read before the
        // field is cleared.
        proposed = QDir(dialog->directory()).filePath(edit->text());
        edit->clear();
        QTest::keyClicks(edit, target);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    exportClients->trigger();

    // cleanPath on both sides so a doubled or trailing slash does not decide the comparison.
    QCOMPARE(QDir::cleanPath(proposed), QDir::cleanPath(m_home + QStringLiteral("save/Клиенты.xlsx")));
    // On failure prints everything the prompter was told.
    QVERIFY2(QFileInfo::exists(target), qPrintable(m_prompter->informed.join(u'\n')));
    QCOMPARE(m_desktop.opened, QStringList{target});
    QVERIFY(w->isEnabled());

    const auto rows = readCsv(convertWithLibreOffice(target, QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"),
                                                     m_dir->filePath(QStringLiteral("csv"))));
    // Title, captions, three clients and the totals row.
    QCOMPARE(rows.size(), 6);  // title, captions, three clients, totals
    QCOMPARE(rows[0][0], QStringLiteral("Клиенты"));
    QStringList surnames;
    // Sorted because the test does not fix the order of the client rows.
    for (int r = 2; r < 5; ++r)
        surnames << rows[r][0];
    surnames.sort();
    QCOMPARE(surnames, (QStringList{QStringLiteral("Иванов"), QStringLiteral("О'Хара & <Ко>"), QStringLiteral("Петров")}));
    QCOMPARE(rows[5][0], QStringLiteral("ИТОГО:"));
    // Column O holds the balances: -100.25 - 200.50 - 300.75 = -601.50.
    QCOMPARE(rows[5][14], QStringLiteral("-601.50"));
}

void TestExportCommands::duplicatesNoneFoundAsksForNoFile()
{
    auto w = makeWindow();
    bool dialogShown = false;
    Watcher watcher([&](QWidget* window) {
        if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
            dialogShown = true;
            // A dialog that shows anyway is rejected so the test does not wait on it.
            dialog->reject();
        }
        return true;
    });
    findAction(w.get(), QStringLiteral("Вывести в Excel повторяющихся клиентов"))->trigger();
    QVERIFY(!dialogShown);
    // Three clients with different surnames and streets make no duplicates; the expected text is
    // the second message told.
    QCOMPARE(m_prompter->informed.value(1), QStringLiteral("В таблице клиентов совпадающих записей не найдено."));
    QVERIFY(m_desktop.opened.isEmpty());
}

QTEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"
