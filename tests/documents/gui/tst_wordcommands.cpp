// The Word commands of the menu "Печать": the questions of the receipt run in their order, the
// deadline typed by the user on every receipt, the numbers kept on Yes, and the file or folder
// opened, or its path told when the desktop cannot open it.
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "documents/gui/wordcommands.h"
#include "documents/templates.h"
#include "documents/worddocument.h"
#include "documents/wordletters.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Each Desk opens its session at this fixed moment, so the default deadline that receiptRun
// expects in the text prompt does not depend on the day the test runs.
const FixedClock May2012(QDateTime(QDate(2012, 5, 20), QTime(10, 0)));

// A workplace with three clients and a WordCommands installed into a window's menu bar. Every Host
// callback records what the commands do: questions and typed texts go to the scripted prompter,
// opened paths go into opened, and a request to order by address sets ordered.
struct Desk {
    Workplace place;
    std::unique_ptr<DatabaseSession> session;
    // receiptRun replaces this prompter by assignment after construction, which still works
    // because the Host callback returns the member's address, not a copy.
    ScriptedPrompter prompter{Prompter::Answer::Yes};
    QMainWindow window;
    QStringList opened;
    // This is the value the open callback returns; false stands for a desktop that cannot open the
    // file.
    bool canOpen = true;
    QList<int> clients;
    bool ordered = false;
    WordCommands* commands = nullptr;

    Desk()
    {
        session = place.open(May2012);
        Templates::ensureShipped(place.home());
        // Each of the three clients gets a debt of -150 and one charge of 150 for March 2012, and
        // their ids are kept in insertion order.
        for (int i = 0; i < 3; ++i) {
            session->db().exec(u"INSERT INTO VevoR (Familie, Ime, Ulitca, Dom, kvartira, Varopl, pod, Dolg, DatPod) "
                               "VALUES (?, 'Иван', 'Мира', '1', '5', 1, 1, -150, '2010-01-01')"_s, {u"Клиент%1"_s.arg(i)});
            clients << session->db().scalar(u"SELECT last_insert_rowid()"_s).toInt();
            session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2012, 'Март', 150)"_s, {clients.last()});
        }
        WordCommands::Host h;
        h.window = &window;
        h.prompter = [this] { return &prompter; };
        h.session = [this] { return session.get(); };
        // The current client is the second of the three listed ones.
        h.currentClient = [this] { return clients.at(1); };
        h.listedClients = [this] { return clients; };
        // With No to the start question the run begins at this row, so of the three listed clients
        // only the rows 1 and 2 get receipts, which is why the No case expects 2.
        h.currentRow = [] { return 1; };
        h.orderByAddress = [this] { ordered = true; };
        h.workingYear = [] { return 2012; };
        h.progress = []() -> Progress& { return Progress::none(); };
        h.startProgress = [](const QString&) {};
        h.finishProgress = [] {};
        // Every path is recorded, whether or not opening succeeds.
        h.open = [this](const QString& path) {
            opened << path;
            return canOpen;
        };
        // The window is the parent, so the commands are destroyed with the Desk.
        commands = new WordCommands(std::move(h), &window);
        commands->install(window.menuBar());
    }
    // Actions are looked up by object name, not by their menu text.
    void trigger(const char* name) { window.findChild<QAction*>(QString::fromLatin1(name))->trigger(); }
};
} // namespace

class TestWordCommands : public QObject {
    Q_OBJECT
private slots:
    void installsIntoPrint()
    {
        Desk d;
        QMenu* print = d.window.menuBar()->findChild<QMenu*>(u"printMenu"_s);
        QVERIFY(print);
        QStringList texts;
        for (QAction* a : print->actions())
            texts << a->text();
        // The four Word actions must appear in exactly this order.
        QCOMPARE(texts, (QStringList{u"Квитанцию на весь долг в WORD"_s, u"Квитанции на весь долг всем в Word"_s,
                                     u"Предупреждение в Word"_s, u"Предупреждение всем в Word"_s}));
    }

    void receiptRun_data()
    {
        QTest::addColumn<Prompter::Answer>("answer"); // to every question
        // The next stored document number after the run. With Yes, receipts 1 to 3 are kept and
        // the next number is 4. With No, nothing is kept and it stays 1.
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("receipts");
        QTest::newRow("yes: from the first, numbers kept") << Prompter::Answer::Yes << 4 << 3;
        QTest::newRow("no: from the current, numbers free") << Prompter::Answer::No << 1 << 2;
    }
    void receiptRun()
    {
        QFETCH(Prompter::Answer, answer);
        QFETCH(int, counter);
        QFETCH(int, receipts);
        Desk d;
        d.prompter = ScriptedPrompter(answer);
        // A single typed deadline serves every receipt of the run.
        d.prompter.textAnswers = {u"25.06.2012"_s};
        d.trigger("wordReceipts");
        // Exactly three yes/no questions are asked: order, start, then the summary of the numbers
        // printed.
        QCOMPARE(d.prompter.asked.size(), 3);
        QCOMPARE(d.prompter.asked.at(0), WordLetters::orderQuestion());
        QCOMPARE(d.prompter.asked.at(1), WordLetters::startQuestion());
        QVERIFY(d.prompter.asked.at(2).startsWith(u"Были выведены квитанции с номера 1 по номер %1."_s.arg(receipts)));
        // Only one text prompt is shown for the whole run, and its default deadline follows a tab.
        QCOMPARE(d.prompter.textPrompts, QStringList{WordLetters::deadlinePrompt() + u"\t11.06.2012"_s});
        QCOMPARE(d.ordered, answer == Prompter::Answer::Yes);
        // For a batch run the save folder is opened, not a file.
        QCOMPARE(d.opened, QStringList{d.place.home() + u"save/"_s});
        QCOMPARE(DocumentCounter::next(d.session->db(), 2012), counter);
        QCOMPARE(d.prompter.informed.last(), WordLetters::compactNotice());
        QString text = QString::fromUtf8(WordDocument::open(d.place.home() + u"save/kvitancii1.docx"_s).mainXml());
        // Tags are stripped so that a phrase split across XML runs can still be counted. Each
        // receipt carries the deadline twice, so 3 receipts give 6.
        text.remove(QRegularExpression(u"<[^>]+>"_s));
        QCOMPARE(text.count(u"оплатить до 25.06.2012"_s), 2 * receipts);
    }

    void singleDocumentsOpen_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("canOpen");
        QTest::newRow("receipt") << QByteArray("wordReceipt") << u"save/izveshenie_2.docx"_s << true;
        QTest::newRow("warning, desktop fails") << QByteArray("wordWarning") << u"save/predupregdenie_2.docx"_s << false;
    }
    void singleDocumentsOpen()
    {
        QFETCH(QByteArray, action);
        QFETCH(QString, file);
        QFETCH(bool, canOpen);
        Desk d;
        d.canOpen = canOpen;
        d.trigger(action.constData());
        const QString path = d.place.home() + file;
        QCOMPARE(d.opened, QStringList{path});
        QVERIFY(QFileInfo::exists(path));
        // A message is shown only when opening fails, and it names the path so the user can find
        // the file.
        QCOMPARE(d.prompter.informed.size(), canOpen ? 0 : 1);
        if (!canOpen)
            QVERIFY(d.prompter.informed.first().contains(path));
    }
};

QTEST_MAIN(TestWordCommands)
#include "tst_wordcommands.moc"
