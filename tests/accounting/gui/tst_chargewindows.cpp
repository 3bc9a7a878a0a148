// The charge dialog, the charges grid's keys and pop-up, and the menu "Начисление" in the main
// window, on the offscreen platform with a real database.
#include "accounting/gui/chargedialog.h"
#include "common/prompter.h"
#include "register/gui/mainwindow.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settingkeys.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace TestSupport;

namespace {
// Fixes the clock at noon on 20 May 2026, so the dialog proposes May 2026 and the fixture's April
// charge falls in the previous month.
const FixedClock Clock20May(QDateTime(QDate(2026, 5, 20), QTime(12, 0)));

void typeText(QWidget* w, const QString& text)
{
    // Each character is sent as its own key click that carries only text, so the field receives
    // typed input rather than a value set directly.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void fill(Database& db)
{
    // Tariff 1 with abplata 150 is the base both clients are charged here (base field "150,00", Os
    // = 150).
    db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150, 'Базовый')"));
    db.exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, DatPod, Varopl, Dolg) VALUES "
                           "(1, 'Абрамов', 'Олег', 'Ильич', 'Ленина', '1', '2', '2020-01-01', 1, 0),"
                           "(2, 'Борисова', 'Анна', 'Петровна', 'Мира', '5', '17', '2020-01-01', 1, 0)"));
    // April of client 2 was charged and paid on 15 May, four days after the due day (11th).
    db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (2, 2026, 'Апрель', 150, 0, 0)"));
    // The single payment in the fixture, dated 15 May; the penalty estimate for client 2 is
    // counted from this date.
    db.exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok) VALUES (2, 2026, 'Апрель', "
                           "'2026-05-15', 150, 0, 0)"));
}

// Runs `work` on the modal dialog once it is open.
void onDialog(const std::function<void(ChargeDialog*)>& work)
{
    // A zero-delay timer fires once the event loop runs. That happens inside the modal dialog's
    // own loop, which the key press opens. So the work is scheduled before the key click and runs
    // while the dialog is open. A failing QVERIFY here returns only from the lambda.
    QTimer::singleShot(0, [work] {
        auto* d = qobject_cast<ChargeDialog*>(QApplication::activeModalWidget());
        QVERIFY(d);
        work(d);
    });
}
} // namespace

class TestChargeWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void insertKeyOpensTheDialogAndEnterSaves();
    void estimateButtonFillsThePenalty();
    void deleteKeyAsksFirst();
    void menuChargesTheMonth();

private:
    // Each question gets `answer`, and each month question gets May 2026. The window owns the
    // prompter, so only a raw pointer is kept for reading what it was told. The window is made
    // active so that key events reach its focused widget on the offscreen platform.
    std::unique_ptr<MainWindow> makeWindow(Prompter::Answer answer)
    {
        MainWindow::Context c;
        c.programFolder = m_home;
        c.clock = &Clock20May;
        auto w = std::make_unique<MainWindow>(c, nullptr);
        auto prompter = std::make_unique<ScriptedPrompter>(answer);
        prompter->monthAnswer = Period{2026, 5};
        m_prompter = prompter.get();
        w->setPrompter(std::move(prompter));
        w->openAtStartup();
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // The condition is pasted into the SQL text as is; the default "1" counts every charge.
    int charges(MainWindow& w, const QString& where = QStringLiteral("1"))
    {
        return w.session()->db().scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE ") + where).toInt();
    }
    void focusCharges(MainWindow& w)
    {
        QApplication::setActiveWindow(&w);
        // Focus arrives through the event loop, so QTRY_VERIFY waits for it before any key is sent
        // to the grid.
        w.chargeView()->setFocus();
        QTRY_VERIFY(w.chargeView()->hasFocus());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    ScriptedPrompter* m_prompter = nullptr;
};

void TestChargeWindows::init()
{
    // init runs before each test function, so every test gets a fresh folder, settings file and
    // database.
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    SettingsFile ini(m_home + QStringLiteral("Tarvena.ini"));
    ini.set(Keys::Currency, QStringLiteral("руб."));
    // The dialog lists these two purposes in file order.
    writeFile(m_home + QStringLiteral("nazn.xxl"), QStringLiteral("Ремонт кабеля\nЗамена разъёма\n").toUtf8());
    // The database is filled before any window opens it.
    fill(*createDatabase(m_dir->path()));
}

void TestChargeWindows::insertKeyOpensTheDialogAndEnterSaves()
{
    auto w = makeWindow(Prompter::Answer::No);
    QVERIFY(w->selectClient(1));
    focusCharges(*w);
    bool seen = false;
    onDialog([&](ChargeDialog* d) {
        seen = true;
        // The month and year come from the clock, the base from the tariff, and the penalty starts
        // at 0.
        QCOMPARE(d->monthField()->currentText(), QStringLiteral("Май"));
        QCOMPARE(d->yearField()->currentText(), QStringLiteral("2026"));
        QCOMPARE(d->baseField()->text(), QStringLiteral("150,00"));
        QCOMPARE(d->penaltyField()->text(), QStringLiteral("0"));
        QCOMPARE(d->purposeField()->count(), 2);
        QCOMPARE(d->purposeField()->itemText(1), QStringLiteral("Замена разъёма"));
        QCOMPARE(d->estimateButton()->toolTip(), QStringLiteral("Внести предполагаемую пеню \nв поле начисления"));
        // Client 1 has no April charge, so no late days are estimated.
        QVERIFY(d->estimateLabel()->text().startsWith(QStringLiteral("Начисление за Апрель 2026г.  отсутствует.")));
        // A bad amount is refused and the dialog stays open with what was typed.
        d->extraField()->setFocus();
        // "abc" followed by Return is refused: the prompter is told the message, and the dialog
        // stays open.
        typeText(d->extraField(), QStringLiteral("abc"));
        QTest::keyClick(d->extraField(), Qt::Key_Return);
        QVERIFY(d->isVisible());
        QVERIFY(m_prompter->informed.last().contains(QStringLiteral("не является суммой")));
        d->extraField()->clear();
        // The comma decimal "12,5" is stored as Dop = 12.5 with the first purpose.
        typeText(d->extraField(), QStringLiteral("12,5"));
        d->purposeField()->setCurrentIndex(0);
        QTest::keyClick(d->extraField(), Qt::Key_Return);
    });
    // The key click opens the modal dialog and returns only after it closes, so `seen` is checked
    // afterwards.
    QTest::keyClick(w->chargeView(), Qt::Key_Insert);
    QVERIFY(seen);
    QCOMPARE(charges(*w, QStringLiteral("Numer = 1 AND mes = 'Май' AND Os = 150 AND Dop = 12.5 AND naznn = 'Ремонт кабеля'")), 1);
    // The grid shows the new charge.
    QCOMPARE(w->chargeView()->model()->rowCount(), 1);

    // Insert again for the same month: the office's message, no dialog.
    focusCharges(*w);
    const qsizetype told = m_prompter->informed.size();
    QTest::keyClick(w->chargeView(), Qt::Key_Insert);
    QCOMPARE(m_prompter->informed.size(), told + 1);
    QVERIFY2(m_prompter->informed.last().startsWith(QStringLiteral("Начисление за этот месяц произведено ранее")),
             qPrintable(m_prompter->informed.last()));
    // Two charges: the fixture's April charge of client 2 and the new May charge of client 1.
    QCOMPARE(charges(*w), 2);
}

void TestChargeWindows::estimateButtonFillsThePenalty()
{
    auto w = makeWindow(Prompter::Answer::No);
    QVERIFY(w->selectClient(2));
    focusCharges(*w);
    bool seen = false;
    onDialog([&](ChargeDialog* d) {
        // 150 × 0,05 × 5 / 100 = 0,375, which the field shows rounded to "0,38" and which is saved
        // as 0.38.
        seen = true;
        // Due on the 11th, paid on the 15th: five days counted, 5 × 0,05 × 150 / 100.
        QVERIFY2(d->estimateLabel()->text().contains(QStringLiteral("Предположительная просрочка платежа 5 дней.")),
                 qPrintable(d->estimateLabel()->text()));
        QTest::mouseClick(d->estimateButton(), Qt::LeftButton);
        QCOMPARE(d->penaltyField()->text(), QStringLiteral("0,38"));
        // The save button is found by its object name.
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    });
    QTest::keyClick(w->chargeView(), Qt::Key_Insert);
    QVERIFY(seen);
    QCOMPARE(charges(*w, QStringLiteral("Numer = 2 AND mes = 'Май' AND Peni = 0.38")), 1);
}

void TestChargeWindows::deleteKeyAsksFirst()
{
    {
        // This block destroys the first window before the second opens the same database.
        auto w = makeWindow(Prompter::Answer::No);
        QVERIFY(w->selectClient(2));
        focusCharges(*w);
        // Row 0 is client 2's only charge, for April 2026.
        w->chargeView()->setCurrentIndex(w->chargeView()->model()->index(0, 0));
        QTest::keyClick(w->chargeView(), Qt::Key_Delete);
        QCOMPARE(m_prompter->asked.last(),
                 QStringLiteral("Вы точно хотите удалить начисление клиента Борисова Анна Петровна за Апрель 2026 года"));
        // Answering No keeps the charge.
        QCOMPARE(charges(*w), 1);
    }
    auto w = makeWindow(Prompter::Answer::Yes);
    QVERIFY(w->selectClient(2));
    focusCharges(*w);
    w->chargeView()->setCurrentIndex(w->chargeView()->model()->index(0, 0));
    QTest::keyClick(w->chargeView(), Qt::Key_Delete);
    QCOMPARE(charges(*w), 0);
    QCOMPARE(w->chargeView()->model()->rowCount(), 0);
    // The pop-up holds the three commands and the receipt ("Напечатать кассовый ордер" is hidden).
    QStringList popUp;
    // The grid's actions make up its pop-up menu, and hidden ones are left out.
    for (QAction* a : w->chargeView()->actions())
        if (a->isVisible())
            popUp << a->text();
    QCOMPARE(popUp, (QStringList{QStringLiteral("Начислить"), QStringLiteral("Изменить"), QStringLiteral("Удалить"),
                                 QStringLiteral("Напечатать квитанцию")}));
}

void TestChargeWindows::menuChargesTheMonth()
{
    // Answer Yes confirms every question the menu commands ask.
    auto w = makeWindow(Prompter::Answer::Yes);
    auto* menu = w->menuBar()->findChild<QMenu*>(QStringLiteral("chargeMenu"));
    QVERIFY(menu);
    QStringList entries;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            entries << a->text();
    QCOMPARE(entries, (QStringList{QStringLiteral("Начислить основную плату всем клиентам"), QStringLiteral("Начислить пеню"),
                                   QStringLiteral("Удалить начисление основной платы"),
                                   QStringLiteral("Удалить начисление дополнительной платы"),
                                   QStringLiteral("Удалить начисление за месяц полностью")}));
    menu->findChild<QAction*>(QStringLiteral("chargeAll"))->trigger();
    // Both clients get a May charge of 150.
    QCOMPARE(charges(*w, QStringLiteral("mes = 'Май' AND Os = 150")), 2);
    QCOMPARE(m_prompter->informed.last(), QStringLiteral("Закончилось начисление основной платы за Май 2026"));
    menu->findChild<QAction*>(QStringLiteral("chargePenalties"))->trigger();
    // Only client 2 paid late, and the menu run stores the unrounded 0.375, unlike the dialog's
    // 0.38.
    QCOMPARE(charges(*w, QStringLiteral("mes = 'Май' AND Numer = 2 AND Peni = 0.375")), 1);
    menu->findChild<QAction*>(QStringLiteral("deleteAll"))->trigger();
    QCOMPARE(charges(*w, QStringLiteral("mes = 'Май'")), 0);
    // Deleting the whole month leaves only the fixture's April charge.
    QCOMPARE(charges(*w), 1);
}

QTEST_MAIN(TestChargeWindows)
#include "tst_chargewindows.moc"
