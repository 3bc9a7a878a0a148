// The pages "Реестр работы" and "Администрирование" on a real database, on the offscreen platform.
#include "common/prompter.h"
#include "safety/gui/journalpage.h"
#include "safety/gui/technicalpage.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// This reads the displayed text of column c row by row in view order, so it reflects whatever sort
// the header currently applies.
QStringList column(QTableView* grid, int c)
{
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->model()->index(r, c).data().toString();
    return values;
}

// This clicks the middle of header section c, as a user would, so sorting goes through the
// header's own click handling.
void clickTitle(QTableView* grid, int c)
{
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
}

// The result is -1 when the view has no current index.
int currentRow(QTableView* grid) { return grid->selectionModel()->currentIndex().row(); }
} // namespace

class TestJournalPages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void journalPage();
    void journalExport();
    void technicalPage();

private:
    // The context holds the session and prompter as plain pointers. It is valid only while this
    // test object's members are alive, which lasts from init until cleanup.
    SettingsContext context()
    {
        SettingsContext c;
        c.programFolder = m_dir->path() + u"/"_s;
        c.session = m_session.get();
        c.prompter = m_prompter.get();
        return c;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseSession> m_session;
    std::unique_ptr<ScriptedPrompter> m_prompter;
};

void TestJournalPages::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prompter = std::make_unique<ScriptedPrompter>();
    {
        auto db = createDatabase(m_dir->path());
        // The three journal rows are inserted out of time order, so the page's own ordering can be
        // seen. The one on 1 May has milliseconds, which the grid drops when it shows "09:15:30".
        db->exec(u"INSERT INTO wint (dat, user, comp, sob) VALUES "
                 "('2026-05-03 10:00:00.000', 'Вера', 'PC1', 'Начал сеанс'),"
                 "('2026-05-01 09:15:30.500', 'Анна', 'PC2', 'Внесена оплата'),"
                 "('2026-05-02 18:00:00.000', 'Борис', 'PC3', 'Закончил сеанс')"_s);
        // The actions are stored as codes: two rows have code 2, one has code 5, and one has code
        // 1. The technical page's checks depend on these codes and sizes.
        db->exec(u"INSERT INTO tehno (deistvie, DatU, user, putt, razmer) VALUES "
                 "(2, '2026-05-01 10:00:00.000', 'Анна', '/office/db/Rezerv', 1234567),"
                 "(2, '2026-05-04 10:00:00.000', 'Вера', '/office/db/Rezerv', 98000),"
                 "(5, '2026-05-02 10:00:00.000', 'Борис', '/office/db/VevoR.mdb', 45000000),"
                 "(1, '2026-05-03 10:00:00.000', 'Борис', '/office/db/', 5)"_s);
    }
    m_session = openSession(m_dir->path(), m_dir->path() + u"/"_s);
}

void TestJournalPages::cleanup()
{
    // The session is closed before the temporary folder is removed, so the database file is no
    // longer open when its folder is deleted.
    m_session.reset();
    m_dir.reset();
}

void TestJournalPages::journalPage()
{
    JournalPage page(context());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableView* grid = page.grid();
    QCOMPARE(column(grid, 3), (QStringList{u"Внесена оплата"_s, u"Закончил сеанс"_s, u"Начал сеанс"_s}));
    QCOMPARE(column(grid, 0).first(), u"01.05.2026 09:15:30"_s);
    QCOMPARE(page.countLabel()->text(), u"Записей - 3"_s);
    // Rows are in time order and the newest, at row 2 of 0 to 2, is made current.
    QCOMPARE(currentRow(grid), 2);

    clickTitle(grid, 1);
    QCOMPARE(column(grid, 1), (QStringList{u"Анна"_s, u"Борис"_s, u"Вера"_s}));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), 1);
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // A second click on the same title reverses the order.
    clickTitle(grid, 1);
    QCOMPARE(column(grid, 1), (QStringList{u"Вера"_s, u"Борис"_s, u"Анна"_s}));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickTitle(grid, 2);
    QCOMPARE(column(grid, 2), (QStringList{u"PC1"_s, u"PC2"_s, u"PC3"_s}));

    // Shown again: time order, newest line current, new lines counted.
    m_session->db().exec(u"INSERT INTO wint (dat, user, comp, sob) VALUES ('2026-05-04 08:00:00.000', '', 'PC1', 'x')"_s);
    page.hide();
    // Showing the page again reloads it. The row inserted above, whose time is the latest, comes
    // last, becomes current, and raises the count to 4.
    page.show();
    QCOMPARE(column(grid, 3).last(), u"x"_s);
    QCOMPARE(page.countLabel()->text(), u"Записей - 4"_s);
    QCOMPARE(currentRow(grid), 3);
    QVERIFY(m_prompter->errors.isEmpty());
}

void TestJournalPages::journalExport()
{
    JournalPage page(context());
    QStringList proposed;
    QString answer;
    // The chooser is offered "logTarvena.txt" and returns answer. An empty answer counts as
    // cancel, so no file is written.
    page.setFileChooser([&](const QString& name) {
        proposed << name;
        return answer;
    });
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    clickTitle(page.grid(), 1);
    // Two clicks sort by user in descending order, and the export is expected to follow the grid's
    // order.
    clickTitle(page.grid(), 1);

    const QString path = m_dir->path() + u"/out/logTarvena.txt"_s;
    QDir().mkpath(m_dir->path() + u"/out"_s);
    page.exportButton()->click(); // cancelled
    QVERIFY(!QFileInfo::exists(path));
    answer = path;
    page.exportButton()->click();
    QCOMPARE(proposed, (QStringList{u"logTarvena.txt"_s, u"logTarvena.txt"_s}));
    // As the grid shows them: by user, reversed.
    QCOMPARE(readFile(path), QByteArray("03.05.2026 10:00:00;Вера;PC1;Начал сеанс;\n"
                                        "02.05.2026 18:00:00;Борис;PC3;Закончил сеанс;\n"
                                        "01.05.2026 09:15:30;Анна;PC2;Внесена оплата;\n"));

    // The folder is not created here, so writing fails and exactly one error is reported through
    // the prompter.
    answer = m_dir->path() + u"/missing/folder/log.txt"_s;
    page.exportButton()->click();
    QCOMPARE(m_prompter->errors.size(), 1);
    QVERIFY2(m_prompter->errors.first().startsWith(u"Не удалось записать файл "_s), qPrintable(m_prompter->errors.first()));
}

void TestJournalPages::technicalPage()
{
    TechnicalPage page(context());
    QComboBox* action = page.actionBox();
    QCOMPARE(action->count(), 6);
    QCOMPARE(action->itemText(0), u"Обновление резервной копии"_s);
    QCOMPARE(action->itemText(5), u"Реорганизация базы"_s);
    // Index 3 is chosen before showing the page. When the page is shown, the choice is reset to
    // the first action.
    action->setCurrentIndex(3);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableView* grid = page.grid();
    QCOMPARE(action->currentIndex(), 0); // shown: the first action
    QCOMPARE(column(grid, 0), (QStringList{u"01.05.2026 10:00:00"_s, u"04.05.2026 10:00:00"_s}));
    // Sizes are shown with space-grouped thousands: 1234567 becomes "1 234 567".
    QCOMPARE(column(grid, 3), (QStringList{u"1 234 567"_s, u"98 000"_s}));
    QCOMPARE(currentRow(grid), 1);

    // Sorting is by number, not by text: 98 000 comes before 1 234 567 in ascending order,
    // although "1" sorts before "9" as text.
    clickTitle(grid, 3);
    QCOMPARE(column(grid, 3), (QStringList{u"98 000"_s, u"1 234 567"_s}));
    clickTitle(grid, 3);
    QCOMPARE(column(grid, 3), (QStringList{u"1 234 567"_s, u"98 000"_s}));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    action->setCurrentIndex(3); // "Сжатие и восстановление", code 5
    QCOMPARE(column(grid, 2), QStringList{u"/office/db/VevoR.mdb"_s});
    QCOMPARE(column(grid, 3), QStringList{u"45 000 000"_s});
    QCOMPARE(currentRow(grid), 0);
    action->setCurrentIndex(4); // "Проверка базы": none; conversions (code 1) are never listed
    QCOMPARE(grid->model()->rowCount(), 0);
    QVERIFY(m_prompter->errors.isEmpty());
}

// QTEST_MAIN supplies main, building the application object and running every slot of this test
// class.
QTEST_MAIN(TestJournalPages)
#include "tst_journalpages.moc"
