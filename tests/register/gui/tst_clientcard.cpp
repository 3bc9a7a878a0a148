// The client card on a small database, on the offscreen platform: its fields and lists, the
// draft behind it, the tariff picker and the telephone call.
#include "accounting/gui/tariffpicker.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "register/clientdraft.h"
#include "register/clients.h"
#include "register/gui/clientcard.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using namespace TestSupport;

namespace {
// Types text as key presses (QTest::keyClicks knows only ASCII).
void typeText(QWidget* w, const QString& text)
{
    // Each character goes as a key click carrying the character as its text and no key code, so a
    // field's validator and its upper-casing see the Cyrillic letters one at a time, exactly as a
    // user would type them.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Runs `step` on the modal window of type W once the next exec() has shown it. When the window
// is not there the failure is recorded and whatever modal window is open is closed, so that the
// test cannot hang.
template <class W>
void whenShown(std::function<void(W*)> step)
{
    // A zero-delay timer fires only once an event loop runs, so the step starts inside the exec()
    // of the window opened next. It must therefore be queued before the call that opens the
    // window.
    QTimer::singleShot(0, qApp, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        // The cast gives null both when no modal window is open and when the open one is of
        // another type.
        auto* w = qobject_cast<W*>(modal);
        if (!w) {
            // Closing whatever modal window is open ends its exec(), so the call under test
            // returns and the test finishes as failed instead of waiting.
            QTest::qFail("the expected window is not shown", __FILE__, __LINE__);
            if (modal)
                modal->close();
            return;
        }
        // A failing QCOMPARE or QVERIFY inside the step only returns from the step itself. The
        // window can then still be open, and it is closed below for the same reason.
        step(w);
        if (QTest::currentTestFailed() && w->isVisible())
            w->close();
    });
}

// Looks a child up by its object name. A missing child stops the whole run at once rather than
// leaving a null pointer to be used later.
template <class T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Gathers the text of every descendant label, so a caption can be checked wherever the card's
// layout places it.
QStringList labels(QWidget* w)
{
    QStringList texts;
    for (const QLabel* l : w->findChildren<QLabel*>())
        texts << l->text();
    return texts;
}
} // namespace

// QTest runs each private slot as a test, calling init() before it and cleanup() after it, so each
// test starts from a fresh workplace and database.
class TestClientCard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addCardShowsProposalsListsAndStoresWhatIsTyped();
    void draftSurvivesACrashAndIsRestored();
    void editCardShowsTheClientAndStoresTheChange();
    void closeErasesTheDraftAndStoresNothing();
    void missingSurnameKeepsTheCardOpen();
    void keepOpenClearsTheCardForTheNextClient();
    void tariffPickerPutsTheChosenNumber();
    void telephoneCall_data();
    void telephoneCall();
    void missingRightOpensNoCard();

private:
    // Valid only after init() has opened the session.
    Database& db() { return m_session->db(); }
    // Builds an adding card filled with the proposed values and shows it without exec(), so the
    // test can drive its fields and buttons directly and keep control afterwards.
    std::unique_ptr<ClientCard> newCard()
    {
        auto card = std::make_unique<ClientCard>(*m_session, m_prompter, ClientCard::Mode::Add, 0);
        card->fill(Clients::proposal(*m_session));
        card->show();
        return card;
    }
    // True while a draft is kept for this workplace and the session's user. The tests show that
    // typing on an open card creates the draft and that saving or closing removes it.
    bool pending() { return ClientDraft::pending(m_place->home(), m_session->user()); }

    std::unique_ptr<Workplace> m_place;
    // The fixed clock is why the proposed connection and contract dates on a new card equal the
    // clock's day.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
    std::unique_ptr<DatabaseSession> m_session;
    // Answers Yes to every question and records the messages it gets, which the tests compare as
    // the lists informed, noticed and errors.
    ScriptedPrompter m_prompter{Prompter::Answer::Yes};
    // Numba of the single client inserted by init().
    int m_ivanov = 0;
};

void TestClientCard::init()
{
    // Drops the previous test's session before the workplace it was opened from is replaced.
    m_session.reset();
    // A fresh prompter, so messages recorded by an earlier test do not appear in this one.
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
    m_place = std::make_unique<Workplace>();
    const QString& home = m_place->home();
    // Street list. The add test expects the card to offer these as ленина, Мира, Садовая, which is
    // not their order in the file.
    writeFile(home + QStringLiteral("UO.xxl"), "Садовая\nМира\nленина\n");
    writeFile(home + QStringLiteral("FAO.xxl"), "Пётр\nАнна\n");
    // Renames the caption of the surname column; the add test looks for this caption among the
    // card's labels.
    writeFile(home + QStringLiteral("stolb.ini"), "[kolon]\nfamilie=Фамилия абонента\n");
    m_session = m_place->open(m_clock);
    // Two tariffs, which is why the picker test expects two rows.
    db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150, 'Базовый'), (2, 250, 'Полный')"));
    // The values a new card proposes for contract and card number. After a save with keepOpen
    // checked, the next proposal is 42 and 000121.
    db().exec(QStringLiteral("INSERT INTO nastr (param, stringznach) VALUES ('Dogovor', '41'), ('crypt', '000120')"));
    ScriptedPrompter admin(Prompter::Answer::Yes);
    // Adds a money field and an integer field to the client table. The card shows them under their
    // names and edits them in fields named custom_Zalog and custom_Etazh.
    CustomFields::add(*m_session, {QStringLiteral("VevoR"), QStringLiteral("Zalog"), QStringLiteral("money"), false, {}}, admin);
    CustomFields::add(*m_session, {QStringLiteral("VevoR"), QStringLiteral("Etazh"), QStringLiteral("integer"), false, {}}, admin);
    // The one existing client: the edit test changes it, and the row count of 1 checked elsewhere
    // proves nothing else was stored.
    db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Ulitca, Dom, kvartira, Numdog, Varopl, DatPod, DatDog, Etazh) "
                             "VALUES ('ИВАНОВ', 'ИВАН', 'ЛЕНИНА', '1', '2', '40', 1, '2020-03-01', '2020-02-20', 4)"));
    m_ivanov = db().scalar(QStringLiteral("SELECT max(Numba) FROM VevoR")).toInt();
}

void TestClientCard::cleanup()
{
    // Puts back the default opener, so the telephoneCall lambda, which holds a reference to a
    // local list, is never called after that test has ended.
    ClientCard::setUrlOpener({});
}

void TestClientCard::addCardShowsProposalsListsAndStoresWhatIsTyped()
{
    // Registered before ClientCard::add, whose exec() runs this step and returns once Save is
    // clicked.
    whenShown<ClientCard>([](ClientCard* card) {
        QCOMPARE(card->windowTitle(), QStringLiteral("Добавление клиента"));
        QVERIFY(child<QCheckBox>(card, "keepOpen")->isVisibleTo(card));
        QCOMPARE(child<QLineEdit>(card, "contract")->text(), QStringLiteral("41"));
        QCOMPARE(child<QLineEdit>(card, "card")->text(), QStringLiteral("000120"));
        QCOMPARE(child<QLineEdit>(card, "variant")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLineEdit>(card, "connectedOn")->text(), QStringLiteral("15.05.2026"));
        QCOMPARE(child<QLineEdit>(card, "contractDate")->text(), QStringLiteral("15.05.2026"));
        QCOMPARE(child<QLineEdit>(card, "contractEnd")->text(), QStringLiteral("31.12.9999"));
        const QStringList shown = labels(card);
        for (const char* caption : {"Фамилия абонента", "Имя", "Улица", "Квартал", "Дата подключения", "номер карты DV_CRYPT",
                                    "Вариант оплаты", "Zalog", "Etazh"})
            QVERIFY2(shown.contains(QString::fromUtf8(caption)), caption);
        auto* street = child<QComboBox>(card, "street");
        QStringList items;
        for (int i = 0; i < street->count(); ++i)
            items << street->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("ленина"), QStringLiteral("Мира"), QStringLiteral("Садовая")}));
        // The house list has 400 entries, and the last one is 400.
        QCOMPARE(child<QComboBox>(card, "house")->count(), 400);
        QCOMPARE(child<QComboBox>(card, "house")->itemText(399), QStringLiteral("400"));

        auto* surname = child<QLineEdit>(card, "surname");
        typeText(surname, QStringLiteral("петров"));
        QCOMPARE(surname->text(), QStringLiteral("ПЕТРОВ"));
        typeText(street->lineEdit(), QStringLiteral("садовая"));
        QCOMPARE(street->currentText(), QStringLiteral("САДОВАЯ"));
        // Closes the completer popup that typing opened before the test moves on to other fields.
        street->completer()->popup()->hide();
        auto* cardNumber = child<QLineEdit>(card, "card");
        // Cleared first because the field already holds the six proposed digits and takes no more
        // than six.
        cardNumber->clear();
        typeText(cardNumber, QStringLiteral("12a34567"));
        QCOMPARE(cardNumber->text(), QStringLiteral("123456")); // digits only, six at most
        auto* deposit = child<QLineEdit>(card, "custom_Zalog");
        // Letters and the currency sign are dropped and the comma is kept as the decimal
        // separator. The stored value comes back with two decimals, 12,50.
        typeText(deposit, QStringLiteral("1x2,5р"));
        QCOMPARE(deposit->text(), QStringLiteral("12,5"));
        auto* floor = child<QLineEdit>(card, "custom_Etazh");
        // The integer field keeps only digits, so the letter and the minus sign after the digit
        // are rejected.
        typeText(floor, QStringLiteral("3a-"));
        QCOMPARE(floor->text(), QStringLiteral("3"));
        QTest::mouseClick(child<QPushButton>(card, "save"), Qt::LeftButton);
    });
    // Returns the new client's number, or nothing if the card was not saved.
    const std::optional<int> number = ClientCard::add(*m_session, m_prompter, nullptr);
    QVERIFY(number.has_value());
    QVERIFY2(m_prompter.errors.isEmpty(), qPrintable(m_prompter.errors.join(u'\n')));
    const ClientRecord r = Clients::read(db(), *number);
    QCOMPARE(r.surname, QStringLiteral("ПЕТРОВ"));
    QCOMPARE(r.street, QStringLiteral("САДОВАЯ"));
    QCOMPARE(r.card, QStringLiteral("123456"));
    QCOMPARE(r.contract, QStringLiteral("41"));
    QCOMPARE(r.custom.value(QStringLiteral("Zalog")), QStringLiteral("12,50"));
    QCOMPARE(r.custom.value(QStringLiteral("Etazh")), QStringLiteral("3"));
    // Saving removes the draft.
    QVERIFY(!pending());
}

void TestClientCard::draftSurvivesACrashAndIsRestored()
{
    {
        // The card is destroyed at the end of this block without Save or Close, so its draft stays
        // behind, keepOpen included.
        auto card = newCard();
        typeText(child<QLineEdit>(card.get(), "surname"), QStringLiteral("сидоров"));
        typeText(child<QComboBox>(card.get(), "firstName")->lineEdit(), QStringLiteral("анна"));
        child<QLineEdit>(card.get(), "connectedOn")->setText(QStringLiteral("01.04.2026"));
        child<QPlainTextEdit>(card.get(), "notes")->setPlainText(QStringLiteral("две\nстроки"));
        typeText(child<QLineEdit>(card.get(), "custom_Etazh"), QStringLiteral("5"));
        child<QCheckBox>(card.get(), "keepOpen")->setChecked(true);
    } // gone without "Сохранить" or "Закрыть", as in a crash
    QVERIFY(pending());
    // Nothing reached the table: the draft alone holds the typed client.
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt(), 1);

    whenShown<ClientCard>([](ClientCard* card) {
        QCOMPARE(card->windowTitle(), QStringLiteral("Добавление клиента"));
        QCOMPARE(child<QLineEdit>(card, "surname")->text(), QStringLiteral("СИДОРОВ"));
        QCOMPARE(child<QComboBox>(card, "firstName")->currentText(), QStringLiteral("АННА"));
        QCOMPARE(child<QLineEdit>(card, "connectedOn")->text(), QStringLiteral("01.04.2026"));
        QCOMPARE(child<QPlainTextEdit>(card, "notes")->toPlainText(), QStringLiteral("две\nстроки"));
        QCOMPARE(child<QLineEdit>(card, "custom_Etazh")->text(), QStringLiteral("5"));
        QCOMPARE(child<QLineEdit>(card, "contract")->text(), QStringLiteral("41"));
        auto* keepOpen = child<QCheckBox>(card, "keepOpen");
        QVERIFY(keepOpen->isChecked());
        keepOpen->setChecked(false);
        QTest::mouseClick(child<QPushButton>(card, "save"), Qt::LeftButton);
    });
    // Restoring announces the unfinished operation, then opens an adding card filled from the
    // draft. That message must appear exactly once, both as informed and as noticed.
    const std::optional<int> number = ClientCard::restoreDraft(*m_session, m_prompter, nullptr);
    QCOMPARE(m_prompter.informed, QStringList{QStringLiteral("Имеется незаконченная операция.")});
    QCOMPARE(m_prompter.noticed, m_prompter.informed);
    QVERIFY(number.has_value());
    const ClientRecord r = Clients::read(db(), *number);
    // The full name joins its parts with spaces. With only surname and first name filled, a
    // trailing space remains.
    QCOMPARE(r.fullName(), QStringLiteral("СИДОРОВ АННА "));
    QCOMPARE(r.notes, QStringLiteral("две\nстроки"));
    QCOMPARE(r.custom.value(QStringLiteral("Etazh")), QStringLiteral("5"));
    QVERIFY(!pending());
    // The draft was removed by the save, so a second restore opens nothing.
    QVERIFY(!ClientCard::restoreDraft(*m_session, m_prompter, nullptr)); // nothing left
}

void TestClientCard::editCardShowsTheClientAndStoresTheChange()
{
    // Copied into locals so the deferred step captures values rather than the test object.
    const int ivanov = m_ivanov;
    const QString home = m_place->home();
    whenShown<ClientCard>([ivanov, home](ClientCard* card) {
        QCOMPARE(card->windowTitle(), QStringLiteral("Изменение данных"));
        QVERIFY(!child<QCheckBox>(card, "keepOpen")->isVisibleTo(card));
        QCOMPARE(child<QLineEdit>(card, "surname")->text(), QStringLiteral("ИВАНОВ"));
        QCOMPARE(child<QComboBox>(card, "street")->currentText(), QStringLiteral("ЛЕНИНА"));
        QCOMPARE(child<QComboBox>(card, "flat")->currentText(), QStringLiteral("2"));
        QCOMPARE(child<QLineEdit>(card, "connectedOn")->text(), QStringLiteral("01.03.2020"));
        QCOMPARE(child<QLineEdit>(card, "custom_Etazh")->text(), QStringLiteral("4"));
        auto* flat = child<QComboBox>(card, "flat");
        flat->lineEdit()->clear();
        typeText(flat->lineEdit(), QStringLiteral("7"));
        // Every field is in the draft, as typed.
        const ClientDraft::Contents d = ClientDraft(home, QString()).load();
        QCOMPARE(d.mode, ClientDraft::Mode::Changing);
        QCOMPARE(d.client, ivanov);
        QCOMPARE(d.record.flat, QStringLiteral("7"));
        QCOMPARE(d.record.street, QStringLiteral("ЛЕНИНА"));
        QTest::mouseClick(child<QPushButton>(card, "save"), Qt::LeftButton);
    });
    // edit() returns true only when the card was saved.
    QVERIFY(ClientCard::edit(*m_session, m_prompter, m_ivanov, nullptr));
    QCOMPARE(Clients::read(db(), m_ivanov).flat, QStringLiteral("7"));
    QVERIFY(!pending());
}

void TestClientCard::closeErasesTheDraftAndStoresNothing()
{
    auto card = newCard();
    typeText(child<QLineEdit>(card.get(), "surname"), QStringLiteral("петров"));
    QVERIFY(pending());
    // Close rejects the dialog and erases the draft without storing anything.
    QTest::mouseClick(child<QPushButton>(card.get(), "close"), Qt::LeftButton);
    QCOMPARE(card->result(), int(QDialog::Rejected));
    QVERIFY(!pending());
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt(), 1);
}

void TestClientCard::missingSurnameKeepsTheCardOpen()
{
    auto card = newCard();
    child<QLineEdit>(card.get(), "contract")->setText(QStringLiteral("77"));
    // Called directly: with the surname empty, save() refuses and sends a notice but no error.
    QVERIFY(!card->save());
    // A notice of the card's check, titled "Система защиты базы" in a window.
    QCOMPARE(m_prompter.noticed, QStringList{Clients::mandatoryMessage()});
    QCOMPARE(m_prompter.errors, QStringList{});
    QVERIFY(card->isVisible());
    // The refused save leaves the card, its typed values and its draft as they were.
    QCOMPARE(child<QLineEdit>(card.get(), "contract")->text(), QStringLiteral("77"));
    QVERIFY(pending());
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt(), 1);
}

void TestClientCard::keepOpenClearsTheCardForTheNextClient()
{
    auto card = newCard();
    QList<int> saved;
    // Counts the saved signal, which carries the new client's number.
    connect(card.get(), &ClientCard::saved, this, [&saved](int n) { saved << n; });
    child<QCheckBox>(card.get(), "keepOpen")->setChecked(true);
    typeText(child<QLineEdit>(card.get(), "surname"), QStringLiteral("петров"));
    child<QLineEdit>(card.get(), "phone")->setText(QStringLiteral("55-12-34"));
    QTest::mouseClick(child<QPushButton>(card.get(), "save"), Qt::LeftButton);
    QCOMPARE(saved.size(), 1);
    QVERIFY(card->isVisible());
    QCOMPARE(child<QLineEdit>(card.get(), "surname")->text(), QString());
    QCOMPARE(child<QLineEdit>(card.get(), "phone")->text(), QString());
    // After the save the card is refilled with the next proposal: the contract number and card
    // number each follow the values just used, and keepOpen stays checked.
    QCOMPARE(child<QLineEdit>(card.get(), "contract")->text(), QStringLiteral("42"));
    QCOMPARE(child<QLineEdit>(card.get(), "card")->text(), QStringLiteral("000121"));
    QVERIFY(child<QCheckBox>(card.get(), "keepOpen")->isChecked());
    QVERIFY(pending()); // the card is still open
    // The phone typed before the save was stored, although the card has been cleared since.
    QCOMPARE(Clients::read(db(), saved.first()).phone, QStringLiteral("55-12-34"));
}

void TestClientCard::tariffPickerPutsTheChosenNumber()
{
    auto card = newCard();
    // Looks for the row whose number column is 2 and activates it through the name column.
    // Activating any cell of a row picks that row's tariff number.
    whenShown<TariffPicker>([](TariffPicker* picker) {
        QAbstractItemModel* tariffs = picker->view()->model();
        QCOMPARE(tariffs->rowCount(), 2);
        for (int row = 0; row < tariffs->rowCount(); ++row)
            if (tariffs->index(row, TariffPicker::NumberColumn).data().toString() == QLatin1String("2"))
                emit picker->view()->activated(tariffs->index(row, TariffPicker::NameColumn));
    });
    // The button opens the picker modally, and the queued step above answers it.
    child<QToolButton>(card.get(), "variantButton")->click();
    QCOMPARE(child<QLineEdit>(card.get(), "variant")->text(), QStringLiteral("2"));
    // The chosen number also goes into the draft at once.
    QCOMPARE(ClientDraft(m_place->home(), QString()).load().record.variant, QStringLiteral("2"));
}

void TestClientCard::telephoneCall_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("informed");
    QTest::addColumn<QStringList>("errors");
    // Only the digits are kept for the tel: link, plus a leading plus sign: "+7 (912) 345-67-89"
    // becomes tel:+79123456789. The mobile number is ignored while a telephone number is present.
    QTest::newRow("telephone") << "+7 (912) 345-67-89" << "8 900 000" << true << "tel:+79123456789" << QStringList() << QStringList();
    QTest::newRow("mobile when no telephone") << "" << "8 900 000" << true << "tel:8900000" << QStringList() << QStringList();
    // With neither number, no link is opened and the prompter is told there is no number.
    QTest::newRow("no number") << "" << "" << true << "" << QStringList{Clients::noPhoneMessage()} << QStringList();
    // When the opener reports that no program took the link, an error names the number as it was
    // typed.
    QTest::newRow("no program takes it") << "55-12-34" << "" << false << "tel:551234" << QStringList()
                                         << QStringList{Clients::callFailedMessage(QStringLiteral("55-12-34"))};
}

void TestClientCard::telephoneCall()
{
    QFETCH(QString, phone);
    QFETCH(QString, mobile);
    QFETCH(bool, taken);
    QFETCH(QString, url);
    QFETCH(QStringList, informed);
    QFETCH(QStringList, errors);
    QStringList opened;
    // Replaces the system opener: each link is recorded and the row's taken value is returned as
    // the opener's result.
    ClientCard::setUrlOpener([&opened, taken](const QUrl& u) {
        opened << u.toString();
        return taken;
    });
    auto card = newCard();
    child<QLineEdit>(card.get(), "phone")->setText(phone);
    child<QLineEdit>(card.get(), "mobile")->setText(mobile);
    QTest::mouseClick(child<QPushButton>(card.get(), "call"), Qt::LeftButton);
    // An empty url in a row means nothing may be opened.
    QCOMPARE(opened, url.isEmpty() ? QStringList() : QStringList{url});
    QCOMPARE(m_prompter.informed, informed);
    QCOMPARE(m_prompter.errors, errors);
}

void TestClientCard::missingRightOpensNoCard()
{
    // A login without rights, so neither the add nor the edit path may show the card.
    m_session->setLogin(QStringLiteral("Кассир"), UserRights::none());
    bool cardShown = false;
    // Records any modal window that does appear and closes it, so a failing case ends instead of
    // waiting.
    QTimer::singleShot(0, qApp, [&cardShown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            cardShown = true;
            modal->close();
        }
    });
    // Both calls refuse without opening a card and return nothing or false.
    QVERIFY(!ClientCard::add(*m_session, m_prompter, nullptr));
    QVERIFY(!ClientCard::edit(*m_session, m_prompter, m_ivanov, nullptr));
    // Runs the queued check here, because no exec() ran that would have fired it.
    QCoreApplication::processEvents();
    QVERIFY(!cardShown);
    const QString message = QStringLiteral(
        "Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к администратору программы.");
    // Each refused call gives the same message once.
    QCOMPARE(m_prompter.informed, (QStringList{message, message}));
    QVERIFY(!pending());
}

QTEST_MAIN(TestClientCard)
#include "tst_clientcard.moc"
