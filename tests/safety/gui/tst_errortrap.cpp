// The application-wide trap: an error escaping a click is recorded and the program goes on.
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/settings.h"
#include "safety/errorrecord.h"
#include "safety/gui/errorlogviewer.h"
#include "safety/gui/errortrap.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <stdexcept>

using namespace TestSupport;

namespace {
// A window whose button fails the way a routine deep in the core fails.
struct FailingWindow {
    // The window owns the button and the four labels as their Qt parent, so all of them go away
    // when the FailingWindow leaves scope at the end of each test.
    QMainWindow window;
    QPushButton* button = new QPushButton(QStringLiteral("Начислить"), &window);
    // The labels are named status1 to status4 and appended to the status bar in that order. The
    // trap's status message is expected in the fourth one, panels[3].
    QLabel* panels[4];
    // This counts how many clicks reached the handler. A count that matches the number of clicks
    // shows that each exception was thrown from inside the slot and did not stop later events.
    int clicks = 0;
    // When set, the click throws a standard library exception instead of DbError. This checks that
    // the record names the exception type for both kinds.
    bool throwStd = false;

    // The handler captures this, so a FailingWindow must stay where it was built. Both tests keep
    // it on the stack for the whole test.
    FailingWindow() {
        window.setObjectName(QStringLiteral("mainWindow"));
        window.setCentralWidget(button);
        for (int i = 0; i < 4; ++i) {
            panels[i] = new QLabel(&window);
            panels[i]->setObjectName(QStringLiteral("status%1").arg(i + 1));
            // The labels start at 8 points. The trap's status sink is expected to raise both the
            // label and the status bar to 14, and the first test checks for exactly that change.
            QFont f = panels[i]->font();
            f.setPointSize(8);
            panels[i]->setFont(f);
            window.statusBar()->addWidget(panels[i]);
        }
        QObject::connect(button, &QPushButton::clicked, &window, [this] {
            // The operation is marked before the scopes open, and both scopes are still alive when
            // the exception leaves the lambda.
            OperationScope::mark(QStringLiteral("TForm1.SpeedButton28Click"));
            ++clicks;
            // Two nested scopes are opened. The record's third line is expected to end with the
            // inner scope and then the outer one: "tarif 5 2026 1, предыдущее - NACHIS Май 2026".
            OperationScope outer(QStringLiteral("NACHIS"), QStringLiteral("Май 2026"));
            OperationScope inner(QStringLiteral("tarif"), QStringLiteral("5 2026 1"));
            if (throwStd)
                throw std::out_of_range("vector::at");
            throw DbError(QStringLiteral("no such column: abplata2"),
                          QStringLiteral("SELECT abplata2 FROM tarif"));
        });
        window.show();
    }
};
} // namespace

class TestErrorTrap : public QObject {
    Q_OBJECT
private slots:
    void init();
    void trappedErrorIsRecordedAndWorkGoesOn();
    void switchedOffTrapShowsTheMessage();
    void errorLogCommand();
    void databaseFailureInAWindowIsCaptured_data();
    void databaseFailureInAWindowIsCaptured();

private:
    // A fresh temporary folder is made for each test. Replacing the unique_ptr destroys the
    // previous QTemporaryDir and, with it, its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestErrorTrap::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // The trailing slash matters because the folder is joined directly with file names, and the
    // record line "BaseModule= " is compared against this exact string.
    m_home = m_dir->path() + u'/';
}

void TestErrorTrap::trappedErrorIsRecordedAndWorkGoesOn() {
    // The trap is a single instance shared by every test, so its sinks and folders carry over
    // between tests. That is why each test sets again the ones it relies on.
    ErrorTrap* trap = ErrorTrap::instance();
    QVERIFY(trap);
    FailingWindow w;
    QStringList shown;
    trap->setTrapping(true);
    trap->setProgramFolder(m_home);
    trap->setDatabaseFolder(m_home);
    trap->setStatusSink(
        [&w](const QString& text) { ErrorTrap::showInStatusBar(w.window.statusBar(), text); });
    trap->setMessageSink([&shown](const QString& text) { shown << text; });
    trap->setContextFiller([](ErrorRecord::Context& c) {
        c.programUser = QStringLiteral("Кассир");
        ErrorRecord::DatabaseBlock b;
        b.statements.clients = QStringLiteral("SELECT Numba FROM VevoR");
        c.database = b;
    });

    // The slot throws DbError. With trapping on, the click returns normally, the message sink
    // receives nothing, and the status bar shows where the record was written.
    QTest::mouseClick(w.button, Qt::LeftButton);
    QCOMPARE(w.clicks, 1);
    QVERIFY(shown.isEmpty());
    QCOMPARE(w.panels[3]->text(),
             QStringLiteral("Перехвачена ошибка, пошлите файл error1.txt автору"));
    QCOMPARE(w.panels[3]->font().pointSize(), 14);
    QCOMPARE(w.window.statusBar()->font().pointSize(), 14);

    const QStringList record =
        QString::fromUtf8(readFile(m_home + ErrorRecord::fileName())).split(u'\n');
    QVERIFY2(record.size() > 20, qPrintable(record.join(u'\n')));
    // Each record begins with a line of 83 'x' characters. Counting these lines further down tells
    // how many records the file holds.
    QCOMPARE(record.at(0), QString(83, u'x'));
    QVERIFY(record.at(1).endsWith(QStringLiteral(", Prog user name= Кассир")));
    QVERIFY2(
        record.at(2).endsWith(QStringLiteral("  tarif 5 2026 1, предыдущее - NACHIS Май 2026")),
        qPrintable(record.at(2)));
    QCOMPARE(record.at(4), QStringLiteral("BaseModule= ") + m_home);
    QCOMPARE(record.at(5), QStringLiteral("no such column: abplata2"));
    // The exception's type name is followed by two spaces and " v3320". The second click is
    // expected to give "std::out_of_range  v3320" in the same form.
    QCOMPARE(record.at(6), QStringLiteral("DbError  v3320"));
    QCOMPARE(record.at(7), QStringLiteral("test lan = good"));
    QCOMPARE(record.at(8), QStringLiteral("Activ form= mainWindow"));
    // The clients statement set by the context filler appears in the record under its Russian
    // caption.
    QVERIFY(record.contains(QStringLiteral("Запрос к таблице клиентов: SELECT Numba FROM VevoR")));

    // The program goes on: the next failing click is recorded after the first.
    w.throwStd = true;
    // The file is appended to rather than replaced: after this click it holds two separator lines,
    // and the trap counts two trapped errors.
    QTest::mouseClick(w.button, Qt::LeftButton);
    QCOMPARE(w.clicks, 2);
    const QString both = QString::fromUtf8(readFile(m_home + ErrorRecord::fileName()));
    QCOMPARE(both.count(QString(83, u'x')), 2);
    QVERIFY(both.contains(QStringLiteral("\nvector::at\nstd::out_of_range  v3320\n")));
    QCOMPARE(trap->trappedCount(), 2);
}

void TestErrorTrap::switchedOffTrapShowsTheMessage() {
    ErrorTrap* trap = ErrorTrap::instance();
    FailingWindow w;
    QStringList shown;
    QStringList status;
    // With trapping off, each failure goes to the message sink as the Russian notice followed by
    // the driver's text. Nothing goes to the status sink and no record file is written.
    trap->setTrapping(false);
    trap->setProgramFolder(m_home);
    trap->setStatusSink([&status](const QString& text) { status << text; });
    trap->setMessageSink([&shown](const QString& text) { shown << text; });

    QTest::mouseClick(w.button, Qt::LeftButton);
    QTest::mouseClick(w.button, Qt::LeftButton);
    QCOMPARE(w.clicks, 2);
    // Russian first, then the driver's words for the author.
    QCOMPARE(shown, QStringList(2, QStringLiteral("Ошибка при работе с базой данных, действие не выполнено.\n"
                                                  "Сообщение для автора программы: no such column: abplata2")));
    QVERIFY(status.isEmpty());
    QVERIFY(!QFileInfo::exists(m_home + ErrorRecord::fileName()));
}

void TestErrorTrap::errorLogCommand() {
    QList<QUrl> opened;
    bool opens = false;
    // This stands in for the system's file opener. It records every URL it is asked to open and
    // reports success or failure according to opens.
    auto opener = [&](const QUrl& url) {
        opened << url;
        return opens;
    };
    // No file yet: said plainly, nothing is opened.
    ScriptedPrompter first;
    // No record file exists yet, so show returns false. It informs the user once, names the file,
    // and never calls the opener.
    QVERIFY(!ErrorLogViewer::show(m_home, true, first, opener));
    QVERIFY(opened.isEmpty());
    QCOMPARE(first.informed.size(), 1);
    QVERIFY(first.informed.first().contains(ErrorRecord::fileName()));

    writeFile(m_home + ErrorRecord::fileName(), "record\n");
    // The trap is off: the notice comes first; no program for text files: said so.
    ScriptedPrompter off;
    // The trap-off notice comes first. The file is still handed to the opener, and because the
    // opener fails, show returns false and reports one error.
    QVERIFY(!ErrorLogViewer::show(m_home, false, off, opener));
    QCOMPARE(off.informed, QStringList{ErrorLogViewer::trapOffMessage()});
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_home + ErrorRecord::fileName())});
    QCOMPARE(off.errors.size(), 1);
    QVERIFY(off.errors.first().contains(QStringLiteral("не нашлось программы")));

    opens = true;
    ScriptedPrompter on;
    // With the file present and the opener succeeding, show returns true and says nothing. The
    // second URL in opened comes from this call.
    QVERIFY(ErrorLogViewer::show(m_home, true, on, opener));
    QVERIFY(on.informed.isEmpty());
    QVERIFY(on.errors.isEmpty());
    QCOMPARE(opened.size(), 2);
}

void TestErrorTrap::databaseFailureInAWindowIsCaptured_data() {
    QTest::addColumn<bool>("trapOn");
    QTest::newRow("trap on") << true;
    QTest::newRow("trap off") << false;
}

void TestErrorTrap::databaseFailureInAWindowIsCaptured() {
    // A statement that fails under a window, as the driver reports it: with the trap on it goes
    // to error1.txt and the status bar; with it off, the user reads Russian first.
    QFETCH(bool, trapOn);
    ErrorTrap* trap = ErrorTrap::instance();
    QStringList trapMessages;
    trap->setMessageSink([&trapMessages](const QString& text) { trapMessages << text; });
    trap->setProgramFolder(m_home);
    {
        // The database is seeded inside a block so that this handle is closed before the main
        // window opens the same file.
        auto db = createDatabase(m_dir->path());
        db->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Абрамов'), ('Борисова')"));
    }
    // The trap setting is written to the program's ini file. The window reads it at startup, and
    // the check below confirms that isTrapping follows it.
    SettingsFile(m_home + QStringLiteral("Tarvena.ini")).set(Keys::ErrorTrap, trapOn);
    MainWindow::Context c;
    c.programFolder = m_home;
    MainWindow w(c, nullptr); // with its own prompter: real message boxes
    // Every box that appears is read and closed, so that none stops the test.
    QStringList boxes;
    // This timer polls every 20 ms for a modal message box, keeps its text and closes it. Without
    // it, a real box would block the test forever.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(20);
    w.openAtStartup();
    w.show();
    QVERIFY(trap->isTrapping() == trapOn);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(w.currentClient(), 1);
    // The payments table is dropped through a separate connection so that the window's next read
    // of payments fails inside a slot.
    Database::open(m_home + QStringLiteral("VevoR.mdb"))->exec(QStringLiteral("DROP TABLE Oplata"));

    QVERIFY(w.selectClient(2)); // reads the payments of the client
    // With the trap on, this passes at once. With it off, it waits until a box or a trap message
    // has appeared.
    QTRY_VERIFY(trapOn || !boxes.isEmpty() || !trapMessages.isEmpty());
    const QString record = QString::fromUtf8(readFile(m_home + ErrorRecord::fileName()));
    if (trapOn) {
        QVERIFY(boxes.isEmpty());
        QVERIFY2(record.contains(QStringLiteral("no such table: Oplata")), qPrintable(record));
        QVERIFY(record.contains(QStringLiteral("DbError")));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("status4"))->text(), ErrorTrap::statusMessage());
    } else {
        // (the daily maintenance may reread the list and meet the failure once more)
        const QStringList shown = boxes + trapMessages;
        QVERIFY(!shown.isEmpty());
        for (const QString& text : shown) {
            QVERIFY2(text.startsWith(QStringLiteral("Ошибка при работе с базой данных")), qPrintable(text));
            QVERIFY(text.endsWith(QStringLiteral("no such table: Oplata")));
        }
        QVERIFY(!QFileInfo::exists(m_home + ErrorRecord::fileName()));
    }
    closer.stop();
    // These clear the status sink and context filler, which earlier tests set with lambdas
    // capturing their own locals that have since been destroyed.
    trap->setStatusSink({});
    trap->setContextFiller({});
}

int main(int argc, char** argv) {
    // The trap is built from argc and argv as the program's application object before any test
    // runs, so ErrorTrap::instance() in each test finds it.
    ErrorTrap app(argc, argv);
    TestErrorTrap test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errortrap.moc"
