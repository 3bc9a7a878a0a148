// The main window on a small fixture database, on the offscreen platform.
#include "common/prompter.h"
#include "register/chargelistmodel.h"
#include "register/clientlistmodel.h"
#include "register/gui/footerbar.h"
#include "register/gui/mainwindow.h"
#include "register/paymentlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace TestSupport;

namespace {
// Types text as key presses (QTest::keyClicks knows only ASCII).
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

const FixedClock Clock15May(QDateTime(QDate(2026, 5, 15), QTime(12, 0)));

// Three clients; the second has two payments and two charges, the third nothing.
void fillFixture(Database& db)
{
    db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150, 'Базовый')"));
    db.exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Numdog, Varopl, Dolg, Prim) VALUES "
                           "('Абрамов', 'Олег', 'Ильич', 'Ленина', '1', '2', '001', 1, 0, ''),"
                           "('Борисова', 'Анна', 'Петровна', 'Мира', '5', '17', '002', 1, -50.5, 'Ключ у соседки'),"
                           "('Волков', 'Илья', 'Сергеевич', 'Мира', '7', '3', '003', 1, NULL, NULL)"));
    db.exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, Polpl, VTPL) VALUES "
                           "(2, 2026, 'Март', '2026-03-05', 150, 0, 0, '11', 'Касса', 'kassir', '2026-03-05'),"
                           "(2, 2026, 'Апрель', '2026-04-20', 99.5, 50, 0.1, '12', 'Касса', 'kassir', '2026-04-20'),"
                           "(1, 2026, 'Апрель', '2026-04-02', 150, 0, 0, '9', 'Банк', 'kassir', '2026-04-02')"));
    db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES "
                           "(2, 2026, 'Апрель', 150, 50, 0.2), (2, 2026, 'Март', 150, 0, 0), (1, 2026, 'Апрель', 150, 0, 0)"));
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void selectingAClientShowsItsPaymentsAndCharges();
    void emptyListShowsNoPayments();
    void viewOnlyDisablesEditing();
    void filterAndOrderSurviveARestart();
    void recentDatabasesKeepTheFourNewest();
    void closingOffersToUpdateTheBackupCopy();

private:
    std::unique_ptr<MainWindow> makeWindow(bool viewOnly = false)
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        c.viewOnly = viewOnly;
        c.clock = &Clock15May;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        auto prompter = std::make_unique<ScriptedPrompter>(Prompter::Answer::No);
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

void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    SettingsFile ini(m_home + QStringLiteral("Tarvena.ini"));
    ini.set(Keys::Currency, QStringLiteral("руб."));
    fillFixture(*createDatabase(m_dir->path()));
}

void TestMainWindow::selectingAClientShowsItsPaymentsAndCharges()
{
    auto w = makeWindow();
    QVERIFY(w->commandsEnabled());
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 3"));
    QCOMPARE(w->clientView()->model()->index(1, ClientListModel::FullName).data().toString(),
             QStringLiteral("Борисова Анна Петровна"));
    QCOMPARE(w->clientView()->model()->index(1, ClientListModel::Balance).data().toString(), QStringLiteral("-50,50"));

    w->clientView()->setFocus();
    QTest::keyClick(w->clientView(), Qt::Key_Down); // from the first client to the second
    QCOMPARE(w->currentClient(), 2);
    QAbstractItemModel* payments = w->paymentView()->model();
    QCOMPARE(payments->rowCount(), 2);
    QCOMPARE(payments->index(0, PaymentListModel::Month).data().toString(), QStringLiteral("Апрель")); // latest first
    QCOMPARE(payments->index(0, PaymentListModel::Base).data().toString(), QStringLiteral("99,50"));
    QCOMPARE(w->paymentFooter()->texts(),
             (QStringList{QStringLiteral("записей-"), QStringLiteral("2"), QStringLiteral("сумма"), QStringLiteral("249,50"),
                          QStringLiteral("50,00"), QStringLiteral("0,10"), {}, {}, {}, {}, {}}));
    QCOMPARE(w->chargeView()->model()->rowCount(), 2);
    QCOMPARE(w->chargeFooter()->texts(),
             (QStringList{QStringLiteral("Начислений-"), QStringLiteral("2"), QStringLiteral("300,00"), QStringLiteral("50,00"),
                          QStringLiteral("0,20"), {}}));
    QCOMPARE(w->paymentHint(),
             QStringLiteral("Последняя абон. плата за Апрель 2026 года поступила 20.04.2026 в размере аб. 99,50 руб. доп. "
                            "50,00 руб. пени 0,10 руб.. 25 дней назад, Баланс  -50,50 руб."));
    QCOMPARE(w->statusText(4),
             QStringLiteral("Последняя абон. плата за Апрель 2026 года поступила 20.04.2026. 25 дней назад, Баланс  -50,50 руб."));
    QCOMPARE(w->notes(), QStringLiteral("Ключ у соседки"));

    QVERIFY(w->selectClient(3));
    QCOMPARE(w->paymentView()->model()->rowCount(), 0);
    QCOMPARE(w->chargeFooter()->texts().value(1), QStringLiteral("0"));
    QCOMPARE(w->statusText(4), QStringLiteral("Оплаты отсутствуют. Баланс   руб."));
}

void TestMainWindow::emptyListShowsNoPayments()
{
    auto w = makeWindow();
    w->surnameFilter()->setFocus();
    typeText(w->surnameFilter(), QStringLiteral("Никого"));
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 0"));
    QCOMPARE(w->currentClient(), 0);
    QCOMPARE(w->paymentView()->model()->rowCount(), 0);
    QCOMPARE(w->paymentHint(), QStringLiteral("Оплаты отсутствуют. Баланс   руб."));
}

void TestMainWindow::viewOnlyDisablesEditing()
{
    auto w = makeWindow(true);
    QVERIFY(w->session()->isReadOnly());
    const auto months = w->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^month\\d+$")));
    QCOMPARE(months.size(), 12);
    for (QPushButton* b : months)
        QVERIFY(!b->isEnabled());
    // Browsing still works.
    QVERIFY(w->selectClient(2));
    QCOMPARE(w->paymentView()->model()->rowCount(), 2);
}

void TestMainWindow::filterAndOrderSurviveARestart()
{
    {
        auto w = makeWindow();
        typeText(w->findChild<QLineEdit*>(QStringLiteral("filter_1")), QStringLiteral("ми")); // street, any case
        QTRY_COMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
        QTest::mouseClick(w->clientView()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(w->clientView()->horizontalHeader()->sectionViewportPosition(ClientListModel::Surname) + 5, 5));
        QTest::mouseClick(w->clientView()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(w->clientView()->horizontalHeader()->sectionViewportPosition(ClientListModel::Surname) + 5, 5));
        QCOMPARE(w->clientView()->model()->index(0, ClientListModel::Surname).data().toString(), QStringLiteral("Волков"));
        QVERIFY(w->selectClient(2));
        w->close();
    }
    auto w = makeWindow();
    QCOMPARE(w->statusText(1), QStringLiteral("Клиентов - 2"));
    QCOMPARE(w->clientView()->model()->index(0, ClientListModel::Surname).data().toString(), QStringLiteral("Волков"));
    QCOMPARE(w->currentClient(), 2); // the client selected at the last close
}

void TestMainWindow::recentDatabasesKeepTheFourNewest()
{
    auto w = makeWindow();
    QStringList opened;
    for (int i = 0; i < 6; ++i) {
        const QString folder = m_dir->path() + QStringLiteral("/db%1").arg(i);
        createDatabase(folder);
        QVERIFY(w->openDatabase(folder + QStringLiteral("/VevoR.mdb")));
        QCOMPARE(m_prompter->informed.last(), QStringLiteral("Открыта база ") + folder + QStringLiteral("/VevoR.mdb"));
        opened.prepend(folder + QStringLiteral("/VevoR.mdb"));
    }
    const QStringList recent = w->recentDatabases();
    QCOMPARE(recent.size(), 4);
    QCOMPARE(recent, opened.mid(0, 4));
    // A file that is not a database leaves the window without a database and says why.
    writeFile(m_dir->path() + QStringLiteral("/junk/VevoR.mdb"), "junk");
    QVERIFY(!w->openDatabase(m_dir->path() + QStringLiteral("/junk/VevoR.mdb")));
    QVERIFY(!w->commandsEnabled());
    QVERIFY(m_prompter->informed.last().contains(QStringLiteral("не является базой")));
}

void TestMainWindow::closingOffersToUpdateTheBackupCopy()
{
    QDir().mkpath(m_dir->path() + QStringLiteral("/Rezerv"));
    auto w = makeWindow();
    // Nothing stored yet: no question.
    QVERIFY(w->close());
    QVERIFY(m_prompter->asked.isEmpty());

    w = makeWindow();
    w->session()->db().exec(QStringLiteral("UPDATE VevoR SET Prim = 'новое' WHERE Numba = 1"));
    w->session()->flags().dataChanged = true;
    auto cancel = std::make_unique<ScriptedPrompter>(Prompter::Answer::Cancel);
    ScriptedPrompter* asked = cancel.get();
    w->setPrompter(std::move(cancel));
    QVERIFY(!w->close()); // Cancel keeps the window and the database
    QCOMPARE(asked->asked, QStringList{QStringLiteral("Обновить резервную копию?")});
    QVERIFY(w->session());
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/Rezerv/VevoR.mdb")));

    w->setPrompter(std::make_unique<ScriptedPrompter>(Prompter::Answer::Yes));
    QVERIFY(w->close());
    auto copy = Database::open(m_dir->path() + QStringLiteral("/Rezerv/VevoR.mdb"));
    QCOMPARE(copy->scalar(QStringLiteral("SELECT Prim FROM VevoR WHERE Numba = 1")).toString(), QStringLiteral("новое"));
    w.reset();
    auto live = Database::open(m_dir->path() + QStringLiteral("/VevoR.mdb"));
    QCOMPARE(live->scalar(QStringLiteral("SELECT count(*) FROM tehno WHERE deistvie = 2")).toInt(), 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
