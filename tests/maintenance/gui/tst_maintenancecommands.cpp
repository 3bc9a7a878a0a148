// Compact, check and reorganize from the menu "Восстановление" of the main window, offscreen:
// the file dialog typed into, the check log closed with the keyboard, "Отменить" of the
// reorganization pressed with the keyboard.
#include "common/prompter.h"
#include "maintenance/gui/checklogwindow.h"
#include "register/gui/mainwindow.h"
#include "register/gui/progresswindow.h"
#include "store/database.h"
#include "support/testsupport.h"
#include "support/windowwatcher.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace TestSupport;

namespace {
// Opens its own connection to the file at path, runs the query and joins the first column of every
// row with commas, so rows "1", "2", "3" give "1,2,3" and no rows give an empty string. The result
// reflects what was written to disk, read apart from the main window's session.
QString rows(const QString& path, const QString& sql)
{
    auto db = Database::open(path);
    QSqlQuery q = db->query(sql);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out.join(u',');
}
} // namespace

// Each slot starts from the database that init() builds in a fresh temporary folder, then gets its
// own main window from makeWindow().
class TestMaintenanceCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void checkShowsItsLogClosedByEnter();
    void compactTakesTheTypedFile();
    void reorganizationCancelledFromTheKeyboard();

private:
    std::unique_ptr<MainWindow> makeWindow();
    std::unique_ptr<QTemporaryDir> m_dir;
    // Program folder with a trailing slash, so file names append directly, as in m_home +
    // "VevoR.mdb".
    QString m_home;
    std::unique_ptr<ProgressWindow> m_progress;
    // Non-owning: the window owns the prompter after setPrompter, so this pointer is usable only
    // while that window lives.
    ScriptedPrompter* m_prompter = nullptr;
};

// QtTest runs this before every slot. It builds one tariff, 30 clients and 300 payments in a new
// folder.
void TestMaintenanceCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    auto db = createDatabase(m_dir->path());
    db->exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"));
    // Client 3 gets a null Familie. The check test expects this defect to be reported and
    // repaired.
    for (int n = 1; n <= 30; ++n)
        db->exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Varopl, DatPod) VALUES (?, ?, 1, '2010-01-01')"),
                 {n, n == 3 ? QVariant() : QVariant(QStringLiteral("Клиент %1").arg(n))});
    // Payment n belongs to client n % 30 + 1, so n = 1 goes to client 2 and n = 30 goes to client
    // 1. The 200-character nazno of each payment makes the file large.
    for (int n = 1; n <= 300; ++n)
        db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, nazno) VALUES (?, 2011, 'Май', 100, 0, 0, ?)"),
                 {n % 30 + 1, QString(200, u'ж')});
    // Removing the rows whose cluch exceeds 60 leaves room in the file. The compact test expects
    // to reclaim that room and see a smaller file.
    db->exec(QStringLiteral("DELETE FROM Oplata WHERE cluch > 60"));
}

// The progress window is made first because the main window takes a pointer to it. The prompter is
// installed before openAtStartup, so any question asked while opening is answered Yes.
std::unique_ptr<MainWindow> TestMaintenanceCommands::makeWindow()
{
    MainWindow::Context c;
    c.programFolder = m_home;
    // Kept in the test object so that after a command the test can still ask whether the progress
    // window is visible. A later call replaces the previous one.
    m_progress = std::make_unique<ProgressWindow>();
    auto w = std::make_unique<MainWindow>(c, m_progress.get());
    auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes);
    // The raw pointer is taken before the move so the test can read what the prompter was told and
    // asked.
    m_prompter = prompter.get();
    w->setPrompter(std::move(prompter));
    w->openAtStartup();
    w->show();
    return w;
}

void TestMaintenanceCommands::checkShowsItsLogClosedByEnter()
{
    auto w = makeWindow();
    QAction* check = findAction(w.get(), QStringLiteral("Проверить базу"));
    QVERIFY(check);
    QString shown;
    bool closed = false;
    // Runs for the windows the command brings up. It records the text of the check log, then
    // presses Enter on the focused widget only when that widget is the close button named
    // checkLogClose.
    Watcher watcher([&](QWidget* window) {
        auto* log = qobject_cast<CheckLogWindow*>(window);
        if (!log)
            return false;
        shown = log->text();
        // Enter goes where the user's focus is when the log comes up: its close button.
        QApplication::setActiveWindow(log);
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused->objectName() == QLatin1String("checkLogClose")) {
            QTest::keyClick(focused, Qt::Key_Return);
            // True only when Enter on the close button hid the log.
            closed = !log->isVisible();
        }
        // If Enter did not close the log, reject() closes it, so the check can end and the test
        // fails on `closed`.
        if (log->isVisible())
            log->reject();
        return true;
    });
    // Runs the check. The watcher records the log text and handles its close while the check runs.
    check->trigger();
    QVERIFY2(shown.contains(QStringLiteral(" фамилия отсутствует,  номер записи 3\nзапись 3 исправлена")), qPrintable(shown));
    QVERIFY(closed);
    // quote() prints an empty string as '' and NULL as NULL, so this tells the repair to an empty
    // surname apart from the null set in init().
    QCOMPARE(rows(m_home + QStringLiteral("VevoR.mdb"), QStringLiteral("SELECT quote(Familie) FROM VevoR WHERE Numba = 3")),
             QStringLiteral("''"));
    QVERIFY(QFileInfo::exists(m_home + QStringLiteral("error.txt")));

    // Nothing left to find: a notice instead of the log.
    m_prompter->informed.clear();
    // Runs the check again on the repaired data, where no defect remains.
    check->trigger();
    QVERIFY(m_prompter->informed.join(u'\n').contains(QStringLiteral("Предположительно, ошибок не найдено.")));
}

void TestMaintenanceCommands::compactTakesTheTypedFile()
{
    auto w = makeWindow();
    const QString path = m_home + QStringLiteral("VevoR.mdb");
    // Size before compaction. The rows deleted in init() are what should make the file shrink.
    const qint64 before = QFileInfo(path).size();
    QAction* compact = findAction(w.get(), QStringLiteral("Сжать и восстановить базу"));
    QVERIFY(compact);
    bool typed = false;
    Watcher watcher([&](QWidget* window) {
        // Windows other than the file dialog pass. If no line edit has focus yet, the callback
        // returns false without typing.
        if (!window->inherits("QFileDialog"))
            return true;
        QApplication::setActiveWindow(window);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!edit)
            return false;
        // The field is cleared so the typed path is the whole entry, and Return accepts the
        // dialog.
        edit->clear();
        QTest::keyClicks(edit, path);
        QTest::keyClick(edit, Qt::Key_Return);
        typed = true;
        return true;
    });
    compact->trigger();
    QVERIFY(typed);
    const QString told = m_prompter->informed.join(u'\n');
    QVERIFY2(told.contains(QStringLiteral("Поздравляю! База успешно сжата c ")), qPrintable(told));
    QVERIFY(QFileInfo(path).size() < before);
    // The check command being enabled again shows that the menu was restored after compaction.
    QVERIFY(findAction(w.get(), QStringLiteral("Проверить базу"))->isEnabled());
}

void TestMaintenanceCommands::reorganizationCancelledFromTheKeyboard()
{
    auto w = makeWindow();
    const QString path = m_home + QStringLiteral("VevoR.mdb");
    // Keys of all payments before the run. A cancelled reorganization must leave exactly this
    // list.
    const QString payments = rows(path, QStringLiteral("SELECT group_concat(cluch) FROM Oplata"));
    QAction* reorganize = findAction(w.get(), QStringLiteral("Реорганизовать базу"));
    QVERIFY(reorganize);
    bool typed = false;
    bool pressed = false;
    Watcher watcher([&](QWidget* window) {
        if (window->inherits("QFileDialog")) {
            QApplication::setActiveWindow(window);
            auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!edit)
                return false;
            edit->clear();
            QTest::keyClicks(edit, path);
            QTest::keyClick(edit, Qt::Key_Return);
            typed = true;
            return true;
        }
        auto* progress = qobject_cast<ProgressWindow*>(window);
        // `pressed` limits the Space press to the first progress window that offers a visible
        // "Отменить".
        if (!progress || pressed)
            return false;
        // Looks for the visible "Отменить" button and gives it focus. It presses Space only if the
        // button really took focus, as a keyboard user would.
        for (QPushButton* b : progress->findChildren<QPushButton*>()) {
            if (b->text() != QStringLiteral("Отменить") || !b->isVisible())
                continue;
            progress->activateWindow();
            b->setFocus();
            if (QApplication::focusWidget() == b) {
                QTest::keyClick(b, Qt::Key_Space);
                pressed = true;
            }
        }
        return true;
    });
    reorganize->trigger();
    QVERIFY(typed);
    QVERIFY(pressed);
    // After the cancel the progress window is hidden, no error was shown and the payments are
    // unchanged. The wint table records the cancel, DureVovaz.mdb is not left behind, and the
    // commands are enabled again.
    QVERIFY(!m_progress->isVisible());
    QCOMPARE(m_prompter->errors, QStringList());
    QCOMPARE(rows(path, QStringLiteral("SELECT group_concat(cluch) FROM Oplata")), payments);
    QVERIFY(rows(path, QStringLiteral("SELECT sob FROM wint")).contains(QStringLiteral("отменена пользователем")));
    QVERIFY(!QFileInfo::exists(m_home + QStringLiteral("DureVovaz.mdb")));
    QVERIFY(findAction(w.get(), QStringLiteral("Проверить базу"))->isEnabled());
}

QTEST_MAIN(TestMaintenanceCommands)
#include "tst_maintenancecommands.moc"
