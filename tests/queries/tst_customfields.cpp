// User-defined columns: the register Pola and the real columns must always agree, and the grids
// show the columns that are there.
#include "common/errors.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "register/chargelistmodel.h"
#include "register/clientlistmodel.h"
#include "register/paymentlistmodel.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

struct ColumnInfo {
    QString type;
    QVariant defaultValue;
};

// The column name is matched with COLLATE NOCASE, as SQLite column names are case-insensitive.
// Returns nullopt when no such column exists, so callers can test presence and declared type in
// one step.
std::optional<ColumnInfo> columnInfo(Database& db, const QString& table, const QString& column) {
    QSqlQuery q = db.query(
        QStringLiteral(
            "SELECT type, dflt_value FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
        {table, column});
    if (!q.next())
        return std::nullopt;
    return ColumnInfo{q.value(0).toString(), q.value(1)};
}

// Everything a failed change must leave as it was: the register and the columns of every table
// it may touch.
QStringList snapshot(DatabaseSession& s) {
    // Register rows come first, in numbaPol order, followed by one entry per table listing its
    // columns joined by commas. Any register row or column added or dropped therefore changes the
    // list.
    QStringList all;
    QSqlQuery q = s.db().query(
        QStringLiteral("SELECT tabl, name, tip, sum, nazv FROM Pola ORDER BY numbaPol"));
    while (q.next())
        all << QStringLiteral("Pola:%1.%2 %3 %4 %5")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toString());
    // plateg and this login's work table are included because a summed payment field also adds its
    // column there.
    for (const QString& t :
         CustomFields::tables() +
             QStringList{QStringLiteral("plateg"), Schema::loginTableName(s.loginNumber())})
        all << t + u':' + s.db().columns(t).join(u',');
    return all;
}

// The fixed tail of the refusal text shown when other copies are connected. The test prepends the
// header line and the computer names.
const QString Ending =
    QStringLiteral(" это действие возможно только при монопольном доступе. Если это не так, "
                   "нажмите кнопку \"Обновить\" и повторите операцию.");

} // namespace

// Tests CustomFields against a fresh workplace database for every test function and data row. The
// prompter answers Yes unless a test uses its own, and the session runs on a fixed clock.
class TestCustomFields : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aFieldLivesAndGoes_data();
    void aFieldLivesAndGoes();
    void changeStoresOnlySumAndCaption();
    void gridsShowTheColumns();
    void refusedNamesChangeNothing_data();
    void refusedNamesChangeNothing();
    void aFailingAlterLeavesNoRegisterRow_data();
    void aFailingAlterLeavesNoRegisterRow();
    void otherCopyOrOtherUserIsRefused();
    void bindingMatchesExactColumnsAndReportsMissingOnes();
    void cliAddsListsAndDeletes();

private:
    // Passes the test's session and prompter to CustomFields::add. Sum and caption default to off
    // and empty.
    CustomField add(const QString& table, const QString& name, const QString& type,
                    bool sum = false, const QString& caption = {}) {
        return CustomFields::add(*m_session, {table, name, type, sum, caption}, m_prompter);
    }

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
    // Records what was asked and what was only told. init replaces it, so the recorded messages
    // never carry over between tests.
    ScriptedPrompter m_prompter{Prompter::Answer::Yes};
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
};

// Runs before each test function and before each of its data rows.
void TestCustomFields::init() {
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    m_prompter = ScriptedPrompter(Prompter::Answer::Yes);
}

// The session is released before the workplace it was opened from, the reverse of the order in
// init.
void TestCustomFields::cleanup() {
    m_session.reset();
    m_place.reset();
}

// Per row: the name as typed, the type, the column name as stored, the declared SQL type, the
// stored default, and whether the column also appears in plateg and the login work table. Only
// money gets the default 0, and only summed payment money reaches the bank tables.
void TestCustomFields::aFieldLivesAndGoes_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("sum");
    QTest::addColumn<QString>("column"); // as stored
    QTest::addColumn<QString>("sqlType");
    QTest::addColumn<QString>("storedDefault"); // null: none
    QTest::addColumn<bool>("alsoInBankTables"); // plateg and the login work table
    QTest::newRow("client text, blank typed")
        << QStringLiteral("VevoR") << QStringLiteral("номер подъезда") << QStringLiteral("string")
        << false << QStringLiteral("номер_подъезда") << QStringLiteral("TEXT(255)") << QString()
        << false;
    QTest::newRow("summed payment money")
        << QStringLiteral("Oplata") << QStringLiteral("kabel") << QStringLiteral("money") << true
        << QStringLiteral("kabel") << QStringLiteral("CURRENCY") << QStringLiteral("0") << true;
    QTest::newRow("unsummed payment money")
        << QStringLiteral("Oplata") << QStringLiteral("chaevye") << QStringLiteral("money") << false
        << QStringLiteral("chaevye") << QStringLiteral("CURRENCY") << QStringLiteral("0") << false;
    QTest::newRow("charge integer")
        << QStringLiteral("Nach") << QStringLiteral("etazh") << QStringLiteral("integer") << false
        << QStringLiteral("etazh") << QStringLiteral("INTEGER") << QString() << false;
    // The table is given in capitals; add must still store and return the canonical obor.
    QTest::newRow("equipment, table name in other case")
        << QStringLiteral("OBOR") << QStringLiteral("inv") << QStringLiteral("integer") << false
        << QStringLiteral("inv") << QStringLiteral("INTEGER") << QString() << false;
}

void TestCustomFields::aFieldLivesAndGoes() {
    QFETCH(QString, table);
    QFETCH(QString, typed);
    QFETCH(QString, type);
    QFETCH(bool, sum);
    QFETCH(QString, column);
    QFETCH(QString, sqlType);
    QFETCH(QString, storedDefault);
    QFETCH(bool, alsoInBankTables);
    Database& db = m_session->db();
    const QString login = Schema::loginTableName(m_session->loginNumber());
    // Only the OBOR row is given under a name other than its canonical one.
    const QString canonical = table == QLatin1String("OBOR") ? QStringLiteral("obor") : table;
    // Rows already in the table get a money field's 0.
    db.exec(
        QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (1, 2026, 'Май', 150)"));

    // A caption is passed for every row; the register keeps it only for money fields.
    const CustomField f = add(table, typed, type, sum, QStringLiteral("Подпись"));
    QCOMPARE(f.name, column);
    QCOMPARE(f.table, canonical);
    // Column lookup uses the canonical table name; case in the column name does not matter to
    // columnInfo.
    const std::optional<ColumnInfo> info = columnInfo(db, canonical, column);
    QVERIFY(info);
    QCOMPARE(info->type, sqlType);
    // Null-ness is compared on its own, apart from the default's text.
    QCOMPARE(info->defaultValue.isNull(), storedDefault.isNull());
    QCOMPARE(info->defaultValue.toString(), storedDefault);
    // The Oplata row inserted before the add must hold the money default as an SQLite integer.
    // CustomFields::quoted is used to put the column name into the SQL.
    if (canonical == QLatin1String("Oplata"))
        QCOMPARE(
            db.scalar(
                  QStringLiteral("SELECT typeof(%1) FROM Oplata").arg(CustomFields::quoted(column)))
                .toString(),
            QStringLiteral("integer"));
    // plateg and the login work table get the column only in the summed payment money row.
    QCOMPARE(columnInfo(db, QStringLiteral("plateg"), column).has_value(), alsoInBankTables);
    QCOMPARE(columnInfo(db, login, column).has_value(), alsoInBankTables);

    // Pola must hold exactly this one row. add leaves ind null and stores sum as 1 or 0.
    QSqlQuery row = db.query(QStringLiteral("SELECT tabl, name, tip, ind, sum, nazv FROM Pola"));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), canonical);
    QCOMPARE(row.value(1).toString(), column);
    QCOMPARE(row.value(2).toString(), type);
    QVERIFY(row.value(3).isNull());
    QCOMPARE(row.value(4).toInt(), sum ? 1 : 0);
    // The caption belongs to money fields of payments and charges only.
    QCOMPARE(row.value(5).toString(),
             type == QLatin1String("money") ? QStringLiteral("Подпись") : QString());
    QVERIFY(!row.next());
    // Adding marks the session's data as changed and writes exactly one wint entry naming the
    // canonical table and the column.
    QVERIFY(m_session->flags().dataChanged);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM wint WHERE sob = ?"),
                       {QString(QStringLiteral("Добавлено поле ") + canonical + u'.' + column)})
                 .toInt(),
             1);

    // bound finds the new column at once and reports nothing missing.
    const CustomFields::Binding b = CustomFields::bound(db, canonical);
    QCOMPARE(b.fields.size(), 1);
    QCOMPARE(b.fields.first().name, column);
    QVERIFY(b.messages.isEmpty());

    // "No" keeps everything.
    ScriptedPrompter no(Prompter::Answer::No);
    // With No, remove returns false after asking the removeQuestion once, and the column stays.
    QVERIFY(!CustomFields::remove(*m_session, canonical, column, no));
    QCOMPARE(no.asked, QStringList{CustomFields::removeQuestion(column)});
    QVERIFY(columnInfo(db, canonical, column));

    // Removal also accepts the table as given, which is OBOR in that row. The column leaves the
    // table and both bank tables, Pola is empty again, and the value 150 in OsPl survives the
    // drop.
    QVERIFY(CustomFields::remove(*m_session, table, column, m_prompter));
    QVERIFY(!columnInfo(db, canonical, column));
    QVERIFY(!columnInfo(db, QStringLiteral("plateg"), column));
    QVERIFY(!columnInfo(db, login, column));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Pola")).toInt(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT OsPl FROM Oplata")).toInt(), 150);
}

// change alters only sum and caption. For the string field both requested values are dropped: sum
// stays false and the caption empty, since they belong to money fields only.
void TestCustomFields::changeStoresOnlySumAndCaption() {
    Database& db = m_session->db();
    const CustomField money = add(QStringLiteral("Nach"), QStringLiteral("kabel"),
                                  QStringLiteral("money"), true, QStringLiteral("Кабель"));
    const CustomField text =
        add(QStringLiteral("VevoR"), QStringLiteral("podezd"), QStringLiteral("string"));
    CustomFields::change(*m_session, money.id, false, QStringLiteral("Кабельное"));
    CustomFields::change(*m_session, text.id, true, QStringLiteral("Подъезд"));
    // list reads the fields back from the register after both changes.
    const QList<CustomField> all = CustomFields::list(db);
    QCOMPARE(all.size(), 2);
    // Ordered by table, then name.
    QCOMPARE(all.at(0).table, QStringLiteral("Nach"));
    QCOMPARE(all.at(0).name, QStringLiteral("kabel"));
    QCOMPARE(all.at(0).type, CustomField::Type::Money);
    QCOMPARE(all.at(0).sum, false);
    QCOMPARE(all.at(0).caption, QStringLiteral("Кабельное"));
    QCOMPARE(all.at(1).name, QStringLiteral("podezd"));
    QCOMPARE(all.at(1).sum, false);
    QCOMPARE(all.at(1).caption, QString());
}

// Fills three tables, adds custom fields to each, and checks that the list models put custom
// columns after their built-in ones. The checks cover headers, money formatting, footers and exact
// money sums.
void TestCustomFields::gridsShowTheColumns() {
    Database& db = m_session->db();
    db.exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Dolg) VALUES (1, "
                           "'Абрамов', 'Олег', 'Ильич', 0), "
                           "(2, 'Борисова', 'Анна', 'Петровна', -50.5)"));
    db.exec(QStringLiteral("INSERT INTO Oplata (cluch, Num, God, Mes, OsPl, DopPl, Ostatok) VALUES "
                           "(1, 2, 2026, 'Март', 150, 0, 0), (2, 2, 2026, 'Апрель', 99.5, 50, "
                           "0.1), (3, 1, 2026, 'Апрель', 1, 0, 0)"));
    db.exec(
        QStringLiteral("INSERT INTO Nach (kluch, Numer, god, mes, Os, Dop, Peni) VALUES "
                       "(1, 2, 2026, 'Март', 150, 0, 0), (2, 2, 2026, 'Апрель', 150, 50, 0.2)"));
    add(QStringLiteral("VevoR"), QStringLiteral("podezd"), QStringLiteral("string"));
    add(QStringLiteral("Oplata"), QStringLiteral("kabel"), QStringLiteral("money"), true,
        QStringLiteral("Кабель"));
    add(QStringLiteral("Oplata"), QStringLiteral("kvit"), QStringLiteral("integer"));
    add(QStringLiteral("Nach"), QStringLiteral("kabel"), QStringLiteral("money"), true);
    add(QStringLiteral("Nach"), QStringLiteral("skidka"), QStringLiteral("money"), false);
    // Values are written after the columns exist. Rows not updated keep the column defaults, which
    // is null for the integer kvit of cluch 2.
    db.exec(QStringLiteral("UPDATE VevoR SET podezd = '3' WHERE Numba = 2"));
    db.exec(QStringLiteral("UPDATE Oplata SET kabel = 12.5, kvit = 7 WHERE cluch = 1"));
    db.exec(QStringLiteral("UPDATE Oplata SET kabel = 7.5 WHERE cluch = 2"));
    db.exec(QStringLiteral("UPDATE Nach SET kabel = 0.1, skidka = 5 WHERE kluch = 1"));
    db.exec(QStringLiteral("UPDATE Nach SET kabel = 0.2, skidka = 5 WHERE kluch = 2"));

    // Custom fields are set before load so that load reads their columns.
    ClientListModel clients;
    clients.setCustomFields(CustomFields::bound(db, QStringLiteral("VevoR")).fields);
    clients.load(db, ClientFilter(), QDate(2026, 5, 15));
    // One column after the built-in ones; its header is the field name because the string field
    // has no caption.
    QCOMPARE(clients.columnCount(), ClientListModel::ColumnCount + 1);
    QCOMPARE(clients.headerData(ClientListModel::ColumnCount, Qt::Horizontal).toString(),
             QStringLiteral("podezd"));
    const int borisova = clients.rowOfClient(2);
    QCOMPARE(clients.index(borisova, ClientListModel::ColumnCount).data().toString(),
             QStringLiteral("3"));
    // Money is shown with two decimals and a comma, so -50.5 becomes -50,50.
    QCOMPARE(clients.index(borisova, ClientListModel::Balance).data().toString(),
             QStringLiteral("-50,50"));
    QCOMPARE(clients.index(borisova, ClientListModel::FullName).data().toString(),
             QStringLiteral("Борисова Анна Петровна"));

    PaymentListModel payments;
    payments.setCustomFields(CustomFields::bound(db, QStringLiteral("Oplata")).fields);
    // load(db, 2) shows client 2 only, the rows with cluch 1 and 2; cluch 3 belongs to client 1.
    payments.load(db, 2);
    const int kabel = PaymentListModel::ColumnCount;
    const int kvit = PaymentListModel::ColumnCount + 1;
    QCOMPARE(payments.columnCount(), PaymentListModel::ColumnCount + 2);
    // The header is the caption when one is set (kabel), and the field name when not (kvit).
    QCOMPARE(payments.headerData(kabel, Qt::Horizontal).toString(), QStringLiteral("Кабель"));
    QCOMPARE(payments.headerData(kvit, Qt::Horizontal).toString(), QStringLiteral("kvit"));
    QCOMPARE(payments.rowCount(), 2);
    // Row 1 is the older payment, cluch 1, with kabel 12.5 and kvit 7. Row 0 is cluch 2, whose
    // kvit was never set and shows empty.
    QCOMPARE(payments.index(1, kabel).data().toString(), QStringLiteral("12,50")); // latest first
    QCOMPARE(payments.index(1, kvit).data().toString(), QStringLiteral("7"));
    QCOMPARE(payments.index(0, kvit).data().toString(), QString());
    QCOMPARE(payments.index(1, PaymentListModel::Base).data().toString(), QStringLiteral("150,00"));
    const QStringList paid = payments.footer();
    QCOMPARE(paid.size(), payments.columnCount());
    // The Base footer is 150 + 99.5 = 249,50 and the kabel footer 12.5 + 7.5 = 20,00, which is
    // 2000 kopecks. The integer kvit column has no footer.
    QCOMPARE(paid.at(PaymentListModel::Base), QStringLiteral("249,50"));
    QCOMPARE(paid.at(kabel), QStringLiteral("20,00"));
    QCOMPARE(paid.at(kvit), QString());
    QCOMPARE(payments.customSum(kabel), Money::fromKopecks(2000));

    // Both Nach rows belong to client 2, so the kabel footer sums 0.1 and 0.2.
    ChargeListModel charges;
    charges.setCustomFields(CustomFields::bound(db, QStringLiteral("Nach")).fields);
    charges.load(db, 2);
    const QStringList charged = charges.footer();
    QCOMPARE(charges.headerData(ChargeListModel::ColumnCount, Qt::Horizontal).toString(),
             QStringLiteral("kabel"));
    // Exact sums: 0.1 + 0.2 is 0.30, not 0.30000000000000004 rounded some way.
    QCOMPARE(charged.at(ChargeListModel::ColumnCount), QStringLiteral("0,30"));
    QCOMPARE(charges.customSum(ChargeListModel::ColumnCount), Money::fromKopecks(30));
    // A money field that does not count into the sums has no footer.
    QCOMPARE(charged.at(ChargeListModel::ColumnCount + 1), QString());
    // The Penalty footer sums 0 and 0.2 to 0,20.
    QCOMPARE(charged.at(ChargeListModel::Penalty), QStringLiteral("0,20"));

    // Without custom fields the models are as they always were.
    charges.setCustomFields({});
    // After clearing the custom fields and reloading, column count and footer size fall back to
    // the built-in ColumnCount.
    charges.load(db, 2);
    QCOMPARE(charges.columnCount(), int(ChargeListModel::ColumnCount));
    QCOMPARE(charges.footer().size(), int(ChargeListModel::ColumnCount));
}

// Each row gives a part of the Refusal message it expects. Refused here: punctuation or a leading
// digit in the name, no usable name (empty, blanks, or underscores only), more than 64 characters,
// a table outside the allowed five, an unknown type, and a name already registered or built in,
// compared case-insensitively.
void TestCustomFields::refusedNamesChangeNothing_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message"); // a part of it
    QTest::newRow("statement in the name")
        << QStringLiteral("VevoR") << QStringLiteral("x; drop table VevoR")
        << QStringLiteral("string") << QStringLiteral("только из букв, цифр");
    QTest::newRow("leading digit")
        << QStringLiteral("VevoR") << QStringLiteral("1abc") << QStringLiteral("string")
        << QStringLiteral("не может начинаться с цифры");
    QTest::newRow("hyphen") << QStringLiteral("Oplata") << QStringLiteral("a-b")
                            << QStringLiteral("money") << QStringLiteral("только из букв, цифр");
    QTest::newRow("quote") << QStringLiteral("Nach") << QStringLiteral("a\"b")
                           << QStringLiteral("integer") << QStringLiteral("только из букв, цифр");
    QTest::newRow("empty") << QStringLiteral("VevoR") << QString() << QStringLiteral("string")
                           << QStringLiteral("Не указано имя поля");
    QTest::newRow("a blank") << QStringLiteral("VevoR") << QStringLiteral(" ") << QStringLiteral("string")
                             << QStringLiteral("Не указано имя поля");
    QTest::newRow("blanks and a tab") << QStringLiteral("Nach") << QStringLiteral("  \t ") << QStringLiteral("money")
                                      << QStringLiteral("Не указано имя поля");
    QTest::newRow("underscores only") << QStringLiteral("VevoR") << QStringLiteral("__") << QStringLiteral("integer")
                                      << QStringLiteral("Не указано имя поля");
    QTest::newRow("65 letters") << QStringLiteral("VevoR") << QString(65, u'a')
                                << QStringLiteral("string") << QStringLiteral("длиннее 64");
    QTest::newRow("a table of other data")
        << QStringLiteral("Polnom") << QStringLiteral("extra") << QStringLiteral("string")
        << QStringLiteral("только в таблицы VevoR, Oplata, Nach, Zayvka, obor");
    QTest::newRow("unknown type") << QStringLiteral("VevoR") << QStringLiteral("srok")
                                  << QStringLiteral("date")
                                  << QStringLiteral("string, integer или money");
    // PODEZD clashes with the podezd that the test body registers first.
    QTest::newRow("registered already, other case")
        << QStringLiteral("VevoR") << QStringLiteral("PODEZD") << QStringLiteral("integer")
        << CustomFields::alreadyThereMessage();
    QTest::newRow("built-in column, other case")
        << QStringLiteral("VevoR") << QStringLiteral("familie") << QStringLiteral("string")
        << CustomFields::alreadyThereMessage();
    QTest::newRow("built-in payment column")
        << QStringLiteral("Oplata") << QStringLiteral("OsPl") << QStringLiteral("money")
        << CustomFields::alreadyThereMessage();
}

// Every row must throw Refusal with the expected text, leave the snapshot unchanged and tell the
// prompter nothing.
void TestCustomFields::refusedNamesChangeNothing() {
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, message);
    // podezd is added first so the duplicate rows have a field to clash with. Its messages are
    // then cleared so that only those of the refused add would count.
    add(QStringLiteral("VevoR"), QStringLiteral("podezd"), QStringLiteral("string"));
    m_prompter.informed.clear();
    const QStringList before = snapshot(*m_session);
    try {
        // Sum and caption are passed as well, so the refusal must come from the table, name or
        // type.
        add(table, name, type, true, QStringLiteral("Подпись"));
        // Reached only when add returns without throwing.
        QFAIL("the field was added");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QCOMPARE(snapshot(*m_session), before);
    QVERIFY(m_prompter.informed.isEmpty());
    QVERIFY(m_session->db().tableExists(QStringLiteral("VevoR")));
}

// Each name is new to Oplata but already a column of plateg or of the login work table, so one of
// the ALTERs run by the add fails.
void TestCustomFields::aFailingAlterLeavesNoRegisterRow_data() {
    QTest::addColumn<QString>("name");
    // The payment column itself is new, but the bank table or the login work table has it.
    QTest::newRow("clash in plateg") << QStringLiteral("ospp");
    QTest::newRow("clash in the login work table") << QStringLiteral("Ost");
}

// The name passes the checks, so the failure is a DbError from the database and not a Refusal.
// Register, columns and the data-changed flag must all be as before the add.
void TestCustomFields::aFailingAlterLeavesNoRegisterRow() {
    QFETCH(QString, name);
    const QStringList before = snapshot(*m_session);
    QVERIFY_THROWS_EXCEPTION(DbError,
                             add(QStringLiteral("Oplata"), name, QStringLiteral("money"), true));
    QCOMPARE(snapshot(*m_session), before);
    QVERIFY(!columnInfo(m_session->db(), QStringLiteral("Oplata"), name));
    QVERIFY(!m_session->flags().dataChanged);
    // The database is usable at once: the next field goes in.
    add(QStringLiteral("Oplata"), QStringLiteral("kabel"), QStringLiteral("money"), true);
    QCOMPARE(CustomFields::list(m_session->db()).size(), 1);
}

// Two kinds of refusal, each leaving the snapshot unchanged: a login other than the
// administrator's, and another copy connected to the folder.
void TestCustomFields::otherCopyOrOtherUserIsRefused() {
    add(QStringLiteral("VevoR"), QStringLiteral("podezd"), QStringLiteral("string"));
    const QStringList before = snapshot(*m_session);

    UserRights rights = UserRights::all();
    // kassir holds every right and is still refused both add and remove.
    m_session->setLogin(QStringLiteral("kassir"), rights);
    QVERIFY_THROWS_EXCEPTION(
        Refusal, add(QStringLiteral("VevoR"), QStringLiteral("etazh"), QStringLiteral("integer")));
    try {
        CustomFields::remove(*m_session, QStringLiteral("VevoR"), QStringLiteral("podezd"),
                             m_prompter);
        QFAIL("a user who is not the administrator deleted a field");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), Rights::criticalMessage());
    }
    QCOMPARE(snapshot(*m_session), before);
    // The administrator login is restored, so only the connected copy can cause the refusals that
    // follow.
    m_session->setLogin(Schema::AdministratorLogin, rights);

    Peer peer(m_place->folder());
    QVERIFY(peer.waitReady() >= 0);
    // The computer name appears twice in the expected text, each time followed by a comma and a
    // newline, after a header ending in a carriage return.
    const QString names = LockRegistry::computerName() + QStringLiteral(",\n");
    const QString expected =
        QStringLiteral("К базе присоединены другие пользователи:\r") + names + names + Ending;
    try {
        add(QStringLiteral("VevoR"), QStringLiteral("etazh"), QStringLiteral("integer"));
        QFAIL("a field was added while another copy was connected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), expected);
    }
    try {
        CustomFields::remove(*m_session, QStringLiteral("VevoR"), QStringLiteral("podezd"),
                             m_prompter);
        QFAIL("a field was deleted while another copy was connected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), expected);
    }
    try {
        // change is refused the same way, so all three operations need the database held alone.
        CustomFields::change(*m_session, CustomFields::list(m_session->db()).first().id, false,
                             QString());
        QFAIL("a field was changed while another copy was connected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), expected);
    }
    QCOMPARE(snapshot(*m_session), before);
    QVERIFY(peer.finish());

    // Alone again: the same deletion goes through.
    QVERIFY(CustomFields::remove(*m_session, QStringLiteral("VevoR"), QStringLiteral("podezd"),
                                 m_prompter));
}

// Alters the schema behind the register's back. bound must keep only fields whose column exists,
// matching names case-insensitively (ETAZH still counts as etazh). It names each missing column in
// a message and clears ind for its register row.
void TestCustomFields::bindingMatchesExactColumnsAndReportsMissingOnes() {
    Database& db = m_session->db();
    add(QStringLiteral("VevoR"), QStringLiteral("etazh"), QStringLiteral("integer"));
    add(QStringLiteral("VevoR"), QStringLiteral("podezd"), QStringLiteral("string"));
    add(QStringLiteral("Oplata"), QStringLiteral("kabel"), QStringLiteral("money"), true);
    // Outside the program: podezd is dropped and a column that merely starts like it is added;
    // etazh is renamed to the same name in capitals, which SQLite still takes as the same column.
    db.exec(QStringLiteral("ALTER TABLE VevoR DROP COLUMN podezd"));
    db.exec(QStringLiteral("ALTER TABLE VevoR ADD COLUMN podezd_x TEXT"));
    db.exec(QStringLiteral("ALTER TABLE VevoR RENAME COLUMN etazh TO ETAZH"));
    // Every register row gets ind 4, so the test can see which rows bound resets.
    db.exec(QStringLiteral("UPDATE Pola SET ind = 4"));

    const CustomFields::Binding b = CustomFields::bound(db, QStringLiteral("VevoR"));
    QCOMPARE(b.fields.size(), 1);
    QCOMPARE(b.fields.first().name, QStringLiteral("etazh"));
    QCOMPARE(b.messages, QStringList{QStringLiteral("отсутствует поле podezd в таблице VevoR!!!")});
    // Only podezd, whose column is gone, loses its ind. etazh keeps 4, and so does kabel, which
    // belongs to Oplata and was not bound.
    QVERIFY(db.scalar(QStringLiteral("SELECT ind FROM Pola WHERE name = 'podezd'")).isNull());
    QCOMPARE(db.scalar(QStringLiteral("SELECT ind FROM Pola WHERE name = 'etazh'")).toInt(), 4);
    QCOMPARE(db.scalar(QStringLiteral("SELECT ind FROM Pola WHERE name = 'kabel'")).toInt(), 4);

    // The grid reads only the columns that are there.
    ClientListModel clients;
    clients.setCustomFields(b.fields);
    clients.load(db, ClientFilter(), QDate(2026, 5, 15));
    // Only etazh is added to the grid, so load never names the dropped podezd column.
    QCOMPARE(clients.columnCount(), ClientListModel::ColumnCount + 1);

    // The register row of a missing column can still be deleted; the look-alike column stays.
    QVERIFY(CustomFields::remove(*m_session, QStringLiteral("VevoR"), QStringLiteral("podezd"),
                                 m_prompter));
    // Removal matches the exact name: podezd_x stays, and the register still holds etazh and
    // kabel.
    QVERIFY(columnInfo(db, QStringLiteral("VevoR"), QStringLiteral("podezd_x")));
    QCOMPARE(CustomFields::list(db).size(), 2);

    // A new login work table lacks the columns of summed payment fields until they are given back.
    const QString login = Schema::loginTableName(m_session->loginNumber());
    // A freshly created login work table lacks the kabel column until extendLoginTable adds the
    // columns of summed payment fields.
    Schema::createLoginTable(db, m_session->loginNumber());
    QVERIFY(!columnInfo(db, login, QStringLiteral("kabel")));
    CustomFields::extendLoginTable(*m_session,
                                   CustomFields::bound(db, QStringLiteral("Oplata")).fields);
    QVERIFY(columnInfo(db, login, QStringLiteral("kabel")));

    // Without Pola, bound returns no fields and one message telling the user to run the database
    // conversion.
    db.exec(QStringLiteral("DROP TABLE Pola"));
    const CustomFields::Binding none = CustomFields::bound(db, QStringLiteral("VevoR"));
    QVERIFY(none.fields.isEmpty());
    QCOMPARE(none.messages, QStringList{QStringLiteral(
                                "После загрузки нажмите в меню \"Восстановление\"-\"Преобразовать "
                                "базу под новую версию\"!!!")});
}

void TestCustomFields::cliAddsListsAndDeletes() {
    m_session.reset(); // the command line must be alone on the database
    // Each runCli call runs the command line against its own home folder inside the workplace.
    const QString home = m_place->path() + QStringLiteral("/cli");
    const QStringList h{QStringLiteral("--home"), home};
    // init creates a new database there; its client columns serve as the baseline for later
    // checks.
    QCOMPARE(runCli(h + QStringList{QStringLiteral("init")}).code, 0);
    const QString dbPath = home + QStringLiteral("/VevoR.mdb");
    const QStringList clientColumns = Database::open(dbPath)->columns(QStringLiteral("VevoR"));

    const CliRun added =
        runCli(h + QStringList{QStringLiteral("field"), QStringLiteral("add"), QStringLiteral("VevoR"),
                               QStringLiteral("podezd"), QStringLiteral("string")});
    QCOMPARE(added.code, 0);
    const CliRun money = runCli(h + QStringList{QStringLiteral("field"), QStringLiteral("add"),
                                                QStringLiteral("Oplata"), QStringLiteral("kabel"),
                                                QStringLiteral("money"), QStringLiteral("--sum"),
                                                QStringLiteral("--caption"), QStringLiteral("Кабель")});
    QCOMPARE(money.code, 0);
    // Each field is printed as one line: table, name, type, sum as 0 or 1 and caption, separated
    // by tabs and ordered by table.
    const CliRun listed = runCli(h + QStringList{QStringLiteral("field"), QStringLiteral("list")});
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.out,
             QStringLiteral("Oplata\tkabel\tmoney\t1\tКабель\nVevoR\tpodezd\tstring\t0\t\n"));

    // A name with punctuation makes the program exit with code 1 and print the refusal on stderr.
    const CliRun bad =
        runCli(h + QStringList{QStringLiteral("field"), QStringLiteral("add"), QStringLiteral("VevoR"),
                               QStringLiteral("x; drop table VevoR"), QStringLiteral("string")});
    QCOMPARE(bad.code, 1);
    QVERIFY2(bad.err.contains(QStringLiteral("только из букв, цифр")), qPrintable(bad.err));
    {
        // This connection closes at the end of the block, before the next command-line run, which
        // needs the database alone.
        auto db = Database::open(dbPath);
        QCOMPARE(db->columns(QStringLiteral("VevoR")),
                 clientColumns + QStringList{QStringLiteral("podezd")});
    }

    // Without --yes or --no, delete exits with code 1 and shows the question. With --no it reports
    // that nothing was deleted, and the column is still there.
    const CliRun unconfirmed = runCli(h + QStringList{QStringLiteral("field"), QStringLiteral("delete"),
                                                      QStringLiteral("VevoR"), QStringLiteral("podezd")});
    QCOMPARE(unconfirmed.code, 1);
    QVERIFY2(unconfirmed.err.contains(QStringLiteral("Вы точно хотите удалить поле podezd?")),
             qPrintable(unconfirmed.err));
    const CliRun declined = runCli(h + QStringList{QStringLiteral("--no"), QStringLiteral("field"), QStringLiteral("delete"),
                                                   QStringLiteral("VevoR"), QStringLiteral("podezd")});
    QCOMPARE(declined.code, 1);
    QVERIFY2(declined.err.contains(QStringLiteral("nothing deleted")), qPrintable(declined.err));
    QVERIFY(Database::open(dbPath)
                ->columns(QStringLiteral("VevoR"))
                .contains(QStringLiteral("podezd")));

    // With --yes the column goes, the client columns match the baseline again, and list shows only
    // the kabel field.
    const CliRun confirmed = runCli(h + QStringList{QStringLiteral("--yes"), QStringLiteral("field"),
                                                    QStringLiteral("delete"), QStringLiteral("VevoR"),
                                                    QStringLiteral("podezd")});
    QCOMPARE(confirmed.code, 0);
    QCOMPARE(Database::open(dbPath)->columns(QStringLiteral("VevoR")), clientColumns);
    QCOMPARE(runCli(h + QStringList{QStringLiteral("field"), QStringLiteral("list")}).out,
                QStringLiteral("Oplata\tkabel\tmoney\t1\tКабель\n"));
}

QTEST_GUILESS_MAIN(TestCustomFields)
#include "tst_customfields.moc"
