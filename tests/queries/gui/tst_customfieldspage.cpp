// The field dialog and the custom-field list of the settings, on a real database.
#include "common/prompter.h"
#include "queries/customfields.h"
#include "queries/gui/customfieldspage.h"
#include "queries/gui/fielddialog.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace TestSupport;

namespace {
// Types text as key presses (QTest::keyClicks knows only ASCII).
void typeText(QWidget* w, const QString& text) {
    // Each character goes out as a click with Qt::Key_unknown and the character as the event text,
    // so non-ASCII letters reach the widget as typed text. The widget may still change them: the
    // test below shows a typed blank arriving as an underscore.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Joins the first three columns of each row with blanks, giving one string per row, so a whole
// list can be checked in one QCOMPARE. Every cell in columns 0 to 2 is expected to hold an item.
QStringList rowsOf(const QTableWidget* list) {
    QStringList rows;
    for (int r = 0; r < list->rowCount(); ++r)
        rows << list->item(r, 0)->text() + u' ' + list->item(r, 1)->text() + u' ' +
                    list->item(r, 2)->text();
    return rows;
}
} // namespace

// Tests FieldDialog on its own and CustomFieldsPage on a workplace database. The page's dialog is
// replaced by a scripted runner, so no modal window opens during the tests.
class TestCustomFieldsPage : public QObject {
    Q_OBJECT
private slots:
    void sumAndCaptionOnlyForSummableMoney_data();
    void sumAndCaptionOnlyForSummableMoney();
    void changingTableOrTypeClearsSumAndCaption();
    void changeDialogLocksTheColumn();
    void pageAddsChangesAndDeletes();
    void pageRefusesBeforeTheDialog();
};

// Sum and caption are enabled only for money on Oplata or Nach. Any other table, or any other type
// on those tables, must leave both controls disabled. Each row also gives the description label
// expected for its table.
void TestCustomFieldsPage::sumAndCaptionOnlyForSummableMoney_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("description");
    QTest::newRow("payments, money") << QStringLiteral("Oplata") << QStringLiteral("money") << true
                                     << QStringLiteral("Таблица оплат");
    QTest::newRow("charges, money") << QStringLiteral("Nach") << QStringLiteral("money") << true
                                    << QStringLiteral("Таблица начислений");
    QTest::newRow("charges, integer") << QStringLiteral("Nach") << QStringLiteral("integer")
                                      << false << QStringLiteral("Таблица начислений");
    QTest::newRow("clients, money") << QStringLiteral("VevoR") << QStringLiteral("money") << false
                                    << QStringLiteral("Таблица данных клиентов");
    QTest::newRow("requests, money") << QStringLiteral("Zayvka") << QStringLiteral("money") << false
                                     << QStringLiteral("Таблица заявок");
    QTest::newRow("equipment, string") << QStringLiteral("obor") << QStringLiteral("string")
                                       << false << QStringLiteral("Таблица оборудования");
}

// Sum and caption are set even while disabled, to check that field() drops them. For the "charges,
// integer" row, the sum box is checked by code, yet f.sum comes back false and f.caption empty.
void TestCustomFieldsPage::sumAndCaptionOnlyForSummableMoney() {
    QFETCH(QString, table);
    QFETCH(QString, type);
    QFETCH(bool, enabled);
    QFETCH(QString, description);
    // A fresh Add dialog starts on table VevoR and type string, whichever row runs.
    FieldDialog d(FieldDialog::Mode::Add);
    QCOMPARE(d.windowTitle(), QStringLiteral("Определение поля"));
    QCOMPARE(d.tableBox()->currentText(), QStringLiteral("VevoR"));
    QCOMPARE(d.typeBox()->currentText(), QStringLiteral("string"));
    d.tableBox()->setCurrentText(table);
    d.typeBox()->setCurrentText(type);
    QCOMPARE(d.tableDescription()->text(), description);
    QCOMPARE(d.sumBox()->isEnabled(), enabled);
    QCOMPARE(d.captionEdit()->isEnabled(), enabled);
    d.sumBox()->setChecked(true);
    d.captionEdit()->setText(QStringLiteral("Кабель"));
    // The dialog is shown and the name edit focused so that the synthetic key events are delivered
    // to it.
    d.show();
    d.nameEdit()->setFocus();
    typeText(d.nameEdit(), QStringLiteral("номер подъезда"));
    // The typed blank comes back as an underscore, so the name edit rewrites blanks as they are
    // typed.
    QCOMPARE(d.nameEdit()->text(), QStringLiteral("номер_подъезда"));
    const CustomFields::NewField f = d.field();
    QCOMPARE(f.table, table);
    QCOMPARE(f.type, type);
    QCOMPARE(f.name, QStringLiteral("номер_подъезда"));
    QCOMPARE(f.sum, enabled);
    QCOMPARE(f.caption, enabled ? QStringLiteral("Кабель") : QString());
}

// Any change of table or type resets sum and caption, even when the new pair is still summable.
void TestCustomFieldsPage::changingTableOrTypeClearsSumAndCaption() {
    FieldDialog d(FieldDialog::Mode::Add);
    d.tableBox()->setCurrentText(QStringLiteral("Oplata"));
    d.typeBox()->setCurrentText(QStringLiteral("money"));
    d.sumBox()->setChecked(true);
    d.captionEdit()->setText(QStringLiteral("Кабель"));
    // Oplata money to Nach money stays summable, yet the checked sum and the caption are both
    // cleared.
    d.tableBox()->setCurrentText(QStringLiteral("Nach")); // still summable, but cleared
    QVERIFY(d.sumBox()->isEnabled());
    QVERIFY(!d.sumBox()->isChecked());
    QVERIFY(d.captionEdit()->text().isEmpty());
    d.sumBox()->setChecked(true);
    d.captionEdit()->setText(QStringLiteral("Кабель"));
    // Going to integer and back to money is two type changes, and the state left by the second is
    // still the reset one.
    d.typeBox()->setCurrentText(QStringLiteral("integer"));
    d.typeBox()->setCurrentText(QStringLiteral("money"));
    QVERIFY(!d.sumBox()->isChecked());
    QVERIFY(d.captionEdit()->text().isEmpty());
}

// In Change mode, table, name and type are disabled, and only sum and caption stay editable.
// setField fills every control, and the table description follows the table that was set.
void TestCustomFieldsPage::changeDialogLocksTheColumn() {
    CustomField f;
    f.table = QStringLiteral("Oplata");
    f.name = QStringLiteral("kabel");
    f.type = CustomField::Type::Money;
    f.sum = true;
    f.caption = QStringLiteral("Кабель");
    FieldDialog d(FieldDialog::Mode::Change);
    d.setField(f);
    QCOMPARE(d.windowTitle(), QStringLiteral("Изменение поля"));
    QVERIFY(!d.tableBox()->isEnabled());
    QVERIFY(!d.nameEdit()->isEnabled());
    QVERIFY(!d.typeBox()->isEnabled());
    QVERIFY(d.sumBox()->isChecked());
    QCOMPARE(d.captionEdit()->text(), QStringLiteral("Кабель"));
    QCOMPARE(d.tableBox()->currentText(), QStringLiteral("Oplata"));
    QCOMPARE(d.typeBox()->currentText(), QStringLiteral("money"));
    QCOMPARE(d.tableDescription()->text(), QStringLiteral("Таблица оплат"));
}

// Drives the page through its buttons. `answers` holds one result for each dialog the page opens,
// in order, and `dialogs` records the mode of each call and, for Change, the field's name.
void TestCustomFieldsPage::pageAddsChangesAndDeletes() {
    const Workplace place;
    auto session = place.open();
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    CustomFieldsPage page(session.get(), prompter);
    QSignalSpy changed(&page, &CustomFieldsPage::fieldsChanged);
    QList<std::optional<CustomFields::NewField>> answers;
    QStringList dialogs;
    // takeFirst consumes one queued answer per dialog call, so the queue must hold an answer for
    // every dialog the page opens.
    page.setDialogRunner([&](FieldDialog::Mode mode, const CustomField* field) {
        dialogs << (mode == FieldDialog::Mode::Add ? QStringLiteral("add")
                                                   : QStringLiteral("change ") + field->name);
        return answers.takeFirst();
    });
    auto* add = page.findChild<QPushButton*>(QStringLiteral("addField"));
    auto* change = page.findChild<QPushButton*>(QStringLiteral("changeField"));
    auto* remove = page.findChild<QPushButton*>(QStringLiteral("removeField"));
    QCOMPARE(page.list()->horizontalHeaderItem(2)->text(), QStringLiteral("Тип поля"));
    // The Change button is disabled while no row is selected.
    QVERIFY(!change->isEnabled());

    // Four answers for four Add clicks: a client string field, a summed payment money field with a
    // caption, a name that add refuses, and nullopt for a cancelled dialog.
    answers << CustomFields::NewField{QStringLiteral("VevoR"),
                                      QStringLiteral("podezd"),
                                      QStringLiteral("string"),
                                      false,
                                      {}}
            << CustomFields::NewField{QStringLiteral("Oplata"), QStringLiteral("kabel"),
                                      QStringLiteral("money"), true, QStringLiteral("Кабель")}
            << CustomFields::NewField{QStringLiteral("VevoR"),
                                      QStringLiteral("x; drop"),
                                      QStringLiteral("string"),
                                      false,
                                      {}}
            << std::nullopt;
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(add, Qt::LeftButton);
    // Only the two accepted fields are listed, with Oplata before VevoR. fieldsChanged fires once
    // per stored field and not for the refused or cancelled ones.
    QCOMPARE(rowsOf(page.list()), (QStringList{QStringLiteral("Oplata kabel money"),
                                               QStringLiteral("VevoR podezd string")}));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(prompter.informed.size(), 3); // money default, paired field, the refused name
    // The refusal quotes the name with its blank already turned into an underscore.
    QVERIFY(prompter.informed.last().contains(QStringLiteral("x;_drop")));

    // After sorting, row 0 is Oplata kabel, and that field is the one handed to the runner for
    // Change.
    page.list()->setCurrentCell(0, 0);
    answers << CustomFields::NewField{QStringLiteral("Oplata"), QStringLiteral("kabel"),
                                      QStringLiteral("money"), false, QStringLiteral("Кабельное")};
    QTest::mouseClick(change, Qt::LeftButton);
    QCOMPARE(dialogs.last(), QStringLiteral("change kabel"));
    // fields() reflects the change at once: the new caption, and sum switched off.
    QCOMPARE(page.fields().at(0).caption, QStringLiteral("Кабельное"));
    QCOMPARE(page.fields().at(0).sum, false);
    QCOMPARE(changed.count(), 3);

    // Row 1 is VevoR podezd. The scripted prompter answers Yes to the remove question.
    page.list()->setCurrentCell(1, 0);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(prompter.asked.last(), CustomFields::removeQuestion(QStringLiteral("podezd")));
    QCOMPARE(rowsOf(page.list()), QStringList{QStringLiteral("Oplata kabel money")});
    // Removing drops the real column from VevoR, not just the row in the list.
    QVERIFY(!session->db().columns(QStringLiteral("VevoR")).contains(QStringLiteral("podezd")));
    QCOMPARE(changed.count(), 4);
}

// Both refusals come before the runner is called: first while another copy is connected, then for
// a non-administrator login.
void TestCustomFieldsPage::pageRefusesBeforeTheDialog() {
    const Workplace place;
    auto session = place.open();
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    CustomFieldsPage page(session.get(), prompter);
    int dialogs = 0;
    page.setDialogRunner([&](FieldDialog::Mode, const CustomField*) {
        ++dialogs;
        return std::optional<CustomFields::NewField>();
    });

    // Peer connects to the same folder as a second copy. A non-negative result from waitReady
    // means it is connected.
    Peer peer(place.folder());
    QVERIFY(peer.waitReady() >= 0);
    page.addField();
    QCOMPARE(dialogs, 0);
    // The page shows the session's exclusiveRefusal text through the prompter and does not throw.
    QCOMPARE(prompter.informed, QStringList{session->exclusiveRefusal()});
    QVERIFY(prompter.informed.first().startsWith(
        QStringLiteral("К базе присоединены другие пользователи:\r")));
    // Once the peer has finished, the database is held alone again, so the next refusal comes from
    // the login alone.
    QVERIFY(peer.finish());

    // Login kassir is refused even with every right, and the message is Rights::criticalMessage.
    session->setLogin(QStringLiteral("kassir"), UserRights::all());
    page.addField();
    QCOMPARE(dialogs, 0);
    QCOMPARE(prompter.informed.last(), Rights::criticalMessage());
}

QTEST_MAIN(TestCustomFieldsPage)
#include "tst_customfieldspage.moc"
