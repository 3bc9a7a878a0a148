// The imports of the menu "Работа с Excel": their captions, the report shown before anything is
// written, and "Отмена" or "Импортировать" deciding whether the rows go in.
#include "common/prompter.h"
#include "exchange/gui/importcommands.h"
#include "exchange/gui/importreportdialog.h"
#include "exchange/importreport.h"
#include "exchange/sheetfixture.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace TestSupport;
using namespace Qt::StringLiterals;

class TestImportCommands : public QObject {
    Q_OBJECT
private slots:
    void captions();
    void reportDecides_data();
    void reportDecides();
    void disconnectedMarkStopsPaymentsAndCharges_data();
    void disconnectedMarkStopsPaymentsAndCharges();
};

void TestImportCommands::captions()
{
    QMenu menu;
    // An empty host and no parent are enough for install(), which only builds the actions.
    ImportCommands commands({}, nullptr);
    commands.install(&menu);
    QStringList texts;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            texts << a->text();
    // Exact captions in menu order, separators skipped, the odd spelling and the trailing spaces
    // of the last one included.
    QCOMPARE(texts, (QStringList{u"Импортировать оплаты из Excel за месяц"_s, u"Импортировать и разнести оплату из Excell"_s,
                                 u"Импортировать начисление из Excel"_s, u"Импортировать клиентов из Excel  "_s}));
}

void TestImportCommands::reportDecides_data()
{
    QTest::addColumn<bool>("import");
    QTest::newRow("Отмена") << false;
    QTest::newRow("Импортировать") << true;
}

// The charge import run from its menu action: the month and the file asked, the report dialog
// with its rows; the button pressed decides.
void TestImportCommands::reportDecides()
{
    QFETCH(bool, import);
    Workplace place;
    auto session = place.open();
    // The client's surname is in capitals; the sheet's "Петров" is still accepted below.
    session->db().exec(u"INSERT INTO VevoR (Familie, Varopl, DatPod, Dolg, pod) VALUES ('ПЕТРОВ', 1, '2010-01-01', 0, 1)"_s);
    ScriptedPrompter prompter;
    prompter.monthAnswer = Period{2011, 3};
    prompter.fileChoice = SheetFixture::csv(place.path(), u"n"_s,
                                            {{u"x"_s}, {u"Петров"_s, u"50"_s}, {u"Сидоров"_s, u"10"_s}});
    ImportCommands::Host host;
    host.prompter = [&] { return &prompter; };
    host.session = [&] { return session.get(); };
    QMenu menu;
    ImportCommands commands(std::move(host), nullptr);
    commands.install(&menu);

    QStringList shown;
    // Triggering the action blocks in the report dialog's event loop; a zero-delay timer runs this
    // once that dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ImportReportDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* table = dialog->findChild<QTableWidget*>(u"reportTable"_s);
        for (int r = 0; r < table->rowCount(); ++r)
            shown << table->item(r, 0)->text() + u' ' + table->item(r, 1)->text() + u' ' + table->item(r, 2)->text();
        if (import)
            dialog->findChild<QPushButton*>(u"importButton"_s)->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Runs synchronously: month and file come from the prompter, then the report dialog opens.
    menu.findChild<QAction*>(u"importCharges"_s)->trigger();
    QCOMPARE(shown, (QStringList{u"2 принята "_s, u"3 отказ A"_s}));
    // Only the accepted row is written, and only after Import: one Nach row, or none after Cancel.
    QCOMPARE(session->db().scalar(u"SELECT COUNT(*) FROM Nach"_s).toInt(), import ? 1 : 0);
    // After an import the prompter is told one message; after Cancel nothing at all.
    QCOMPARE(prompter.informed.size(), import ? 1 : 0);
}

void TestImportCommands::disconnectedMarkStopsPaymentsAndCharges_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("refused");
    QTest::newRow("payments") << u"importPayments"_s << true;
    QTest::newRow("spread") << u"importSpread"_s << true;
    QTest::newRow("charges") << u"importCharges"_s << true;
    // The client import does not look at the disconnected mark.
    QTest::newRow("clients") << u"importClients"_s << false;
}

// While the periods window shows only disconnected clients, payments and charges are not
// imported: the message comes before anything else. The client import is not concerned.
void TestImportCommands::disconnectedMarkStopsPaymentsAndCharges()
{
    QFETCH(QString, action);
    QFETCH(bool, refused);
    Workplace place;
    auto session = place.open();
    // Answers Cancel, so the client import stops at its first question.
    ScriptedPrompter prompter(Prompter::Answer::Cancel);
    ImportCommands::Host host;
    host.prompter = [&] { return &prompter; };
    host.session = [&] { return session.get(); };
    // The periods window is reported as showing only disconnected clients.
    host.disconnectedMark = [] { return true; };
    QMenu menu;
    ImportCommands commands(std::move(host), nullptr);
    commands.install(&menu);
    menu.findChild<QAction*>(action)->trigger();
    // The "\\" in the literal is one backslash in the message.
    QCOMPARE(prompter.informed.contains(u"Операция не может быть проведена. Уберите галочки в форме отключений\\подключений "
                                        "клиентов и повторите операцию"_s),
             refused);
    if (!refused)
        QVERIFY(!prompter.asked.isEmpty()); // the client import goes on to its question
}

QTEST_MAIN(TestImportCommands)
#include "tst_importcommands.moc"
