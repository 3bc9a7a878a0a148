/*
 * Manages user-defined columns ("custom fields") on a fixed set of tables, with one row per field
 * in the Pola register table. add, change and remove check administrator rights, and add and
 * remove also need exclusive access. Each of them changes the table layout and the register, then
 * sets the session's dataChanged flag and writes a journal entry. bound() compares the register
 * with the columns that really exist, and typedValue/typedValues turn text typed by the user into
 * stored values. read and display turn stored values into typed values and then into text. A
 * summed money field on Oplata also gets a column of the same name in plateg and in this login's
 * temp table, and extendLoginTable adds that column when it is missing.
 */
#include "queries/customfields.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/exclusiveaccess.h"
#include "store/schema.h"
#include "store/statement.h"

#include <algorithm>

namespace {

// Upper limit that nameProblem checks, counted in QChar (UTF-16) units.
constexpr qsizetype MaxNameLength = 64;

// Case-insensitive, so "oplata" and "OPLATA" both count as the payment table.
bool isOplata(const QString& table) {
    return table.compare(QLatin1String("Oplata"), Qt::CaseInsensitive) == 0;
}

// The canonical spelling of a table that may carry custom fields, or empty.
QString canonicalTable(const QString& table) {
    // Linear scan over tables(); for example "nach" gives "Nach". SQL and new register rows use
    // this spelling.
    for (const QString& t : CustomFields::tables())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

bool hasColumn(const QStringList& columns, const QString& name) {
    // SQLite folds the case of ASCII letters only; a Cyrillic name differing in case is another
    // column to it, but the register treats both as one name, which errs on the safe side.
    for (const QString& c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A column of the program's own layout of a table (the login work tables share the layout of
// "temp").
bool isBuiltIn(const QString& layout, const QString& name) {
    // A layout that Schema does not know has no built-in columns, so every column of it counts as
    // custom.
    const Schema::Table* t = Schema::table(layout);
    if (!t)
        return false;
    for (const Schema::Column& c : t->columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Maps one Pola row by column name. An unknown tip falls back to String, and a NULL or 0 sum reads
// as false. ind and ind1 stay raw QVariants so that a NULL survives, which bound() depends on.
CustomField fieldOf(const QSqlQuery& q) {
    CustomField f;
    f.id = q.value(QStringLiteral("numbaPol")).toInt();
    f.table = q.value(QStringLiteral("tabl")).toString();
    f.name = q.value(QStringLiteral("name")).toString();
    f.type = CustomFields::typeOf(q.value(QStringLiteral("tip")).toString())
                 .value_or(CustomField::Type::String);
    const QVariant sum = q.value(QStringLiteral("sum"));
    f.sum = !sum.isNull() && sum.toInt() != 0;
    f.caption = q.value(QStringLiteral("nazv")).toString();
    f.ind = q.value(QStringLiteral("ind"));
    f.ind1 = q.value(QStringLiteral("ind1"));
    return f;
}

// For example, "Skidka" with type Money gives "\"Skidka\" CURRENCY DEFAULT 0"; the other types get
// no default.
QString columnDefinition(const QString& name, CustomField::Type type) {
    QString d = CustomFields::quoted(name) + u' ' + CustomFields::sqlType(type);
    if (type == CustomField::Type::Money)
        d += QStringLiteral(" DEFAULT 0");
    return d;
}

// The schema changes need the administrator and no other copy connected.
void requireSchemaRights(DatabaseSession& session) {
    // Rights are checked first, so a non-administrator is refused before the exclusive-access
    // check runs.
    Rights::requireAdministrator(session, Critical::Silent);
    ExclusiveAccess::require(session.folder());
}

} // namespace

// Relies on typeNames() listing the names in the order of the Type enumerators; typeOf builds
// Type(i) from the same index.
QString CustomField::typeName() const {
    return CustomFields::typeNames().at(int(type));
}

// The stored flag counts only where maySum allows it, so a sum flag on a string or integer field
// is ignored.
bool CustomField::isSummed() const {
    return sum && CustomFields::maySum(table, type);
}

// The position of each table here also indexes the parallel lists in tableGenitive and
// tableDescription, so all three must stay in the same order.
const QStringList& CustomFields::tables() {
    static const QStringList t{QStringLiteral("VevoR"), QStringLiteral("Oplata"),
                               QStringLiteral("Nach"), QStringLiteral("Zayvka"),
                               QStringLiteral("obor")};
    return t;
}

namespace {
// "клиентов", "оплат", … : the table in a message "В таблице … нет поля".
QString tableGenitive(const QString& table) {
    // Same order as tables(). A table outside that list is returned under the name it was given.
    static const QStringList g{QStringLiteral("клиентов"), QStringLiteral("оплат"), QStringLiteral("начислений"),
                               QStringLiteral("заявок"), QStringLiteral("оборудования")};
    const qsizetype i = CustomFields::tables().indexOf(canonicalTable(table));
    return i < 0 ? table : g.at(i);
}
} // namespace

QString CustomFields::tableDescription(const QString& table) {
    static const QStringList d{
        QStringLiteral("Таблица данных клиентов"), QStringLiteral("Таблица оплат"),
        QStringLiteral("Таблица начислений"), QStringLiteral("Таблица заявок"),
        QStringLiteral("Таблица оборудования")};
    // A table that cannot carry custom fields gives an empty description.
    const qsizetype i = tables().indexOf(canonicalTable(table));
    return i < 0 ? QString() : d.at(i);
}

const QStringList& CustomFields::typeNames() {
    static const QStringList t{QStringLiteral("string"), QStringLiteral("integer"),
                               QStringLiteral("money")};
    return t;
}

// The input is trimmed and compared without case, so " Money " gives Money; any other word gives
// nullopt.
std::optional<CustomField::Type> CustomFields::typeOf(const QString& typeName) {
    for (qsizetype i = 0; i < typeNames().size(); ++i)
        if (typeNames().at(i).compare(typeName.trimmed(), Qt::CaseInsensitive) == 0)
            return CustomField::Type(i);
    return std::nullopt;
}

// Only money fields on Oplata or Nach may be summed, whatever the case of the table name.
bool CustomFields::maySum(const QString& table, CustomField::Type type) {
    const QString t = canonicalTable(table);
    return type == CustomField::Type::Money &&
           (t == QLatin1String("Oplata") || t == QLatin1String("Nach"));
}

// Only spaces become underscores ("my field" gives "my_field"). Tabs and other blanks stay, and
// nothing is trimmed.
QString CustomFields::normalizedName(const QString& typed) {
    QString name = typed;
    name.replace(u' ', u'_');
    return name;
}

// The checks run in a fixed order: no letter or digit at all, then the length, then the allowed
// characters, then a leading digit. "__" is reported as no name, and "1abc" fails only the last
// check. Any Unicode letter is allowed, but only ASCII digits are. front() is safe because the
// first check guarantees a non-empty name.
QString CustomFields::nameProblem(const QString& name) {
    const bool named = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    if (!named)
        return QStringLiteral("Не указано имя поля.");
    if (name.size() > MaxNameLength)
        return QStringLiteral("Имя поля длиннее %1 знаков: ").arg(MaxNameLength) + name;
    for (QChar c : name)
        if (!(c.isLetter() || (c >= u'0' && c <= u'9') || c == u'_'))
            return QStringLiteral("Имя поля может состоять только из букв, цифр и знака \"_\": ") +
                   name;
    if (name.front() >= u'0' && name.front() <= u'9')
        return QStringLiteral("Имя поля не может начинаться с цифры: ") + name;
    return {};
}

QString CustomFields::alreadyThereMessage() {
    return QStringLiteral("Поле уже содержится в таблице!!!");
}

QString CustomFields::missingRegisterMessage() {
    return QStringLiteral("После загрузки нажмите в меню \"Восстановление\"-\"Преобразовать базу "
                          "под новую версию\"!!!");
}

QString CustomFields::missingColumnMessage(const QString& table, const QString& name) {
    return QStringLiteral("отсутствует поле ") + name + QStringLiteral(" в таблице ") + table +
           QStringLiteral("!!!");
}

QString CustomFields::removeQuestion(const QString& name) {
    return QStringLiteral("Вы точно хотите удалить поле ") + name +
           QStringLiteral("? Все данные содержащиеся в этом поле будут так же удалены");
}

// Returns an empty list when the register table does not exist; otherwise rows are ordered by
// table and then name.
QList<CustomField> CustomFields::list(Database& db) {
    OperationScope op(QStringLiteral("CustomFields::list"));
    QList<CustomField> fields;
    if (!db.tableExists(QStringLiteral("Pola")))
        return fields;
    QSqlQuery q = db.query(QStringLiteral("SELECT * FROM Pola ORDER BY tabl, name"));
    while (q.next())
        fields << fieldOf(q);
    return fields;
}

// Reads the whole register and compares table and name without case; the first match wins.
std::optional<CustomField> CustomFields::find(Database& db, const QString& table,
                                              const QString& name) {
    OperationScope op(QStringLiteral("CustomFields::find"), table + u'.' + name);
    for (const CustomField& f : list(db))
        if (f.table.compare(table, Qt::CaseInsensitive) == 0 &&
            f.name.compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return std::nullopt;
}

// Every refusal happens before anything is written. The order is rights, table, type, name,
// register present, then duplicates, checked both in the register and among the real columns of
// the table.
CustomField CustomFields::add(DatabaseSession& session, const NewField& in, Prompter& prompter) {
    OperationScope op(QStringLiteral("DobavitPole"), in.table + u' ' + in.name + u' ' + in.type);
    Database& db = session.db();
    requireSchemaRights(session);

    CustomField f;
    f.table = canonicalTable(in.table);
    if (f.table.isEmpty())
        throw Refusal(QStringLiteral("Поле можно добавить только в таблицы ") +
                      tables().join(QStringLiteral(", ")) + QStringLiteral(", а не в ") + in.table);
    const std::optional<CustomField::Type> type = typeOf(in.type);
    if (!type)
        throw Refusal(QStringLiteral("Тип поля должен быть string, integer или money, а не ") +
                      in.type);
    f.type = *type;
    // Blanks around the name are no part of it; a name of blanks alone is no name (not "_").
    f.name = normalizedName(in.name.trimmed());
    if (const QString problem = nameProblem(f.name); !problem.isEmpty())
        throw Refusal(problem);
    if (!db.tableExists(QStringLiteral("Pola")))
        throw Refusal(missingRegisterMessage());
    if (find(db, f.table, f.name) || hasColumn(db.columns(f.table), f.name))
        throw Refusal(alreadyThereMessage());
    // Only summable fields keep the sum flag and the caption; every other field is stored with sum
    // 0 and a NULL caption.
    if (maySum(f.table, f.type)) {
        f.sum = in.sum;
        f.caption = in.caption.trimmed();
    }

    const QString column = quoted(f.name);
    const QString definition = columnDefinition(f.name, f.type);
    {
        // The column additions, the zero fill and the register row all belong to one transaction,
        // which is committed only after all of them succeed.
        Transaction t(db, QStringLiteral("DobavitPole"));
        db.exec(QStringLiteral("ALTER TABLE ") + quoted(f.table) + QStringLiteral(" ADD COLUMN ") +
                definition);
        // Writes 0 into every existing row, as the message shown afterwards tells the user.
        if (f.type == CustomField::Type::Money)
            db.exec(QStringLiteral("UPDATE ") + quoted(f.table) + QStringLiteral(" SET ") + column +
                    QStringLiteral(" = 0"));
        // A summed Oplata field is mirrored with the same definition in plateg and, if it exists,
        // in this login's temp table.
        if (f.isSummed() && isOplata(f.table)) {
            db.exec(QStringLiteral("ALTER TABLE plateg ADD COLUMN ") + definition);
            const QString login = Schema::loginTableName(session.loginNumber());
            if (db.tableExists(login))
                db.exec(QStringLiteral("ALTER TABLE temp.") + quoted(login) +
                        QStringLiteral(" ADD COLUMN ") + definition);
        }
        // ind starts as NULL, sum is stored as 1 or 0, and an empty caption is stored as NULL.
        db.exec(
            QStringLiteral(
                "INSERT INTO Pola (tabl, name, tip, ind, sum, nazv) VALUES (?, ?, ?, NULL, ?, ?)"),
            {f.table, f.name, f.typeName(), f.sum ? 1 : 0,
             f.caption.isEmpty() ? QVariant() : QVariant(f.caption)});
        // The new row's key becomes the field's id; fieldOf reads the same value from numbaPol.
        f.id = int(db.lastInsertKey());
        t.commit();
    }
    // The flag and the journal entry are written only after the commit succeeds.
    session.flags().dataChanged = true;
    Journal::write(session, QStringLiteral("Добавлено поле ") + f.table + u'.' + f.name);

    if (f.type == CustomField::Type::Money)
        prompter.inform(QStringLiteral(
            "Поле типа \"money\" создано со значением по умолчанию 0, в уже имеющихся записях "
            "оно заполнено нулями."));
    // A summed field on Nach or Oplata works only in pairs, so the user is reminded to create the
    // same-named field in the other table.
    if (f.isSummed() && f.table == QLatin1String("Nach"))
        prompter.inform(QStringLiteral("Поле такого типа должно создаваться в паре с одноименным "
                                       "полем в таблице \"Oplata\". Обязательно проверьте, "
                                       "есть ли поле с таким же названием в таблице \"Oplata\" и "
                                       "если его нет, создайте. В противном случае, "
                                       "программа будет работать неправильно."));
    if (f.isSummed() && isOplata(f.table))
        prompter.inform(QStringLiteral("Поле такого типа должно создаваться в паре с одноименным "
                                       "полем в таблице \"Nach\". Обязательно проверьте, "
                                       "есть ли поле с таким же названием в таблице \"Nach\" и "
                                       "если его нет, создайте. В противном случае, "
                                       "программа будет работать неправильно."));
    return f;
}

// Looks the field up by id in the full register; the loop does not stop, so with duplicate ids the
// last match wins. For a field that may not be summed, sum becomes 0 and the caption NULL,
// whatever is passed in. The change is a single UPDATE and does not touch the table layout.
void CustomFields::change(DatabaseSession& session, int id, bool sum, const QString& caption) {
    OperationScope op(QStringLiteral("IzmenitPole"), QString::number(id));
    Database& db = session.db();
    requireSchemaRights(session);
    std::optional<CustomField> field;
    for (const CustomField& f : list(db))
        if (f.id == id)
            field = f;
    if (!field)
        throw Refusal(QStringLiteral("Поле не найдено в списке полей: возможно, его уже удалили."));
    const bool may = maySum(field->table, field->type);
    const QString stored = may ? caption.trimmed() : QString();
    db.exec(QStringLiteral("UPDATE Pola SET sum = ?, nazv = ? WHERE numbaPol = ?"),
            {may && sum ? 1 : 0, stored.isEmpty() ? QVariant() : QVariant(stored), id});
    session.flags().dataChanged = true;
    Journal::write(session, QStringLiteral("Изменено поле ") + field->table + u'.' + field->name);
}

// Returns false when the user does not answer Yes and true after the removal. Exclusive access is
// checked only after the user confirms, and the question defaults to No.
bool CustomFields::remove(DatabaseSession& session, const QString& table, const QString& name,
                          Prompter& prompter) {
    OperationScope op(QStringLiteral("UdalitPole"), table + u' ' + name);
    Database& db = session.db();
    Rights::requireAdministrator(session, Critical::Silent);
    const std::optional<CustomField> field = find(db, table, name);
    if (!field)
        throw Refusal(QStringLiteral("Поле ") + name +
                      QStringLiteral(" не найдено в списке полей таблицы ") + table);
    if (prompter.askWithDefault(removeQuestion(field->name), Prompter::Choices::YesNo, Prompter::Answer::No) !=
        Prompter::Answer::Yes)
        return false;
    ExclusiveAccess::require(session.folder());

    const QString column = quoted(field->name);
    // dropFrom takes the name used in the SQL, the bare name used to list columns, and the Schema
    // layout used for the built-in check.
    auto dropFrom = [&](const QString& qualifiedTable, const QString& bareTable,
                        const QString& layout) {
        // A column that someone dropped outside the program is simply no longer there; a register
        // row naming a column of the program's own layout (written by hand) never takes it along.
        if (hasColumn(db.columns(bareTable), field->name) && !isBuiltIn(layout, field->name))
            db.exec(QStringLiteral("ALTER TABLE ") + qualifiedTable +
                    QStringLiteral(" DROP COLUMN ") + column);
    };
    {
        Transaction t(db, QStringLiteral("UdalitPole"));
        // Applies to every money field on Oplata, summed or not; dropFrom skips mirrors that were
        // never created.
        if (isOplata(field->table) && field->type == CustomField::Type::Money) {
            dropFrom(QStringLiteral("plateg"), QStringLiteral("plateg"), QStringLiteral("plateg"));
            const QString login = Schema::loginTableName(session.loginNumber());
            if (db.tableExists(login))
                dropFrom(QStringLiteral("temp.") + quoted(login), login, QStringLiteral("temp"));
        }
        // The register row is deleted even when no column was dropped, for example when the column
        // had already been removed outside the program.
        dropFrom(quoted(field->table), field->table, field->table);
        db.exec(QStringLiteral("DELETE FROM Pola WHERE numbaPol = ?"), {field->id});
        t.commit();
    }
    session.flags().dataChanged = true;
    Journal::write(session, QStringLiteral("Удалено поле ") + field->table + u'.' + field->name);
    return true;
}

// Returns the register fields of this table whose column really exists. Each missing column adds a
// message, and a missing register gives a single message and no fields.
CustomFields::Binding CustomFields::bound(Database& db, const QString& table) {
    OperationScope op(QStringLiteral("PrimenitPolya"), table);
    Binding b;
    if (!db.tableExists(QStringLiteral("Pola"))) {
        b.messages << missingRegisterMessage();
        return b;
    }
    const QStringList columns = db.columns(table);
    for (const CustomField& f : list(db)) {
        if (f.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        if (hasColumn(columns, f.name)) {
            b.fields << f;
            continue;
        }
        b.messages << missingColumnMessage(f.table, f.name);
        // The ind mark of a field whose column is missing is cleared only when it is set and the
        // database is writable.
        if (!f.ind.isNull() && !db.isReadOnly()) {
            try {
                db.exec(QStringLiteral("UPDATE Pola SET ind = NULL WHERE numbaPol = ?"), {f.id});
            } catch (const DbError&) {
                // Another copy holding the write lock: the mark is bookkeeping only.
            }
        }
    }
    return b;
}

// Does nothing when this login's temp table does not exist. The column list is read once, before
// the loop.
void CustomFields::extendLoginTable(DatabaseSession& session,
                                    const QList<CustomField>& oplataFields) {
    OperationScope op(QStringLiteral("CustomFields::extendLoginTable"),
                      QString::number(session.loginNumber()));
    Database& db = session.db();
    const QString login = Schema::loginTableName(session.loginNumber());
    if (!db.tableExists(login))
        return;
    const QStringList columns = db.columns(login);
    for (const CustomField& f : oplataFields)
        if (f.isSummed() && isOplata(f.table) && !hasColumn(columns, f.name))
            db.exec(QStringLiteral("ALTER TABLE temp.") + quoted(login) +
                    QStringLiteral(" ADD COLUMN ") + columnDefinition(f.name, f.type));
}

// For example, fields Skidka and Dolg with prefix "o." give ", o.\"Skidka\", o.\"Dolg\"". The
// leading comma lets the result be appended to an existing select list, and no fields give an
// empty string.
QString CustomFields::selectList(const QList<CustomField>& fields, const QString& prefix) {
    QString s;
    for (const CustomField& f : fields)
        s += QStringLiteral(", ") + prefix + quoted(f.name);
    return s;
}

// A NULL column gives an invalid QVariant. Money is read as a Money value, integers as 64-bit, and
// everything else as text.
QVariant CustomFields::read(const Statement& q, int column, const CustomField& field) {
    if (q.isNull(column))
        return {};
    switch (field.type) {
    case CustomField::Type::Money:
        return QVariant::fromValue(q.toMoney(column));
    case CustomField::Type::Integer:
        return QVariant(q.toInt64(column));
    case CustomField::Type::String:
        break;
    }
    return q.toString(column);
}

// A null value shows as empty. Money passes through moneyOf, so both read() results and database
// values display correctly.
QString CustomFields::display(const QVariant& value, const CustomField& field) {
    if (value.isNull())
        return {};
    switch (field.type) {
    case CustomField::Type::Money:
        return moneyOf(value).toDisplay();
    case CustomField::Type::Integer:
        return QString::number(value.toLongLong());
    case CustomField::Type::String:
        break;
    }
    return value.toString();
}

// Accepts either a QVariant that already holds Money, as read() returns, or the raw database
// value.
Money CustomFields::moneyOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<Money>())
        return value.value<Money>();
    return Money::fromDb(value);
}

// SQLite does not enforce the width in TEXT(255); typedValue checks the 255-character limit
// instead.
QString CustomFields::sqlType(CustomField::Type type) {
    switch (type) {
    case CustomField::Type::Integer:
        return QStringLiteral("INTEGER");
    case CustomField::Type::Money:
        return QStringLiteral("CURRENCY");
    case CustomField::Type::String:
        break;
    }
    return QStringLiteral("TEXT(255)");
}

// Blank input gives a null QVariant, which clears the field. Money is parsed and stored in its
// database form. Integers need toLongLong to succeed and the text to be only digits after an
// optional '-', so "+5", "-" and overflowing numbers are refused. Strings keep any blanks around
// them, and those blanks count toward the length limit.
QVariant CustomFields::typedValue(const CustomField& field, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    switch (field.type) {
    case CustomField::Type::Money: {
        const std::optional<Money> m = Money::parse(trimmed);
        if (!m)
            throw Refusal(QStringLiteral("В поле \"%1\" должна быть сумма, введено: %2").arg(field.shownCaption(), trimmed));
        return m->toDb();
    }
    case CustomField::Type::Integer: {
        bool ok = false;
        const qlonglong n = trimmed.toLongLong(&ok);
        const QString digits = trimmed.startsWith(u'-') ? trimmed.mid(1) : trimmed;
        if (!ok || digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); }))
            throw Refusal(QStringLiteral("В поле \"%1\" должно быть целое число, введено: %2").arg(field.shownCaption(), trimmed));
        return QVariant(n);
    }
    case CustomField::Type::String:
        break;
    }
    constexpr int TextWidth = 255;
    if (text.size() > TextWidth)
        throw Refusal(QStringLiteral("Поле \"%1\" не может быть длиннее %2 знаков, введено %3.")
                          .arg(field.shownCaption())
                          .arg(TextWidth)
                          .arg(text.size()));
    return QVariant(text);
}

// An empty map returns at once, without calling bound() and its register updates. Keys match the
// bound fields without case, so a registered field whose column is missing is refused. The stored
// name uses the register's spelling, and the first bad entry throws before anything is returned.
QList<CustomFields::Value> CustomFields::typedValues(Database& db, const QString& table,
                                                     const QMap<QString, QString>& typed) {
    QList<Value> out;
    if (typed.isEmpty())
        return out;
    const QList<CustomField> fields = bound(db, table).fields;
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        const auto field = std::find_if(fields.cbegin(), fields.cend(), [&](const CustomField& f) {
            return f.name.compare(it.key(), Qt::CaseInsensitive) == 0;
        });
        if (field == fields.cend())
            throw Refusal(QStringLiteral("В таблице %1 нет поля \"%2\".").arg(tableGenitive(table), it.key()));
        out.append({field->name, typedValue(*field, it.value())});
    }
    return out;
}

// Doubles every inner double quote; for example, a"b gives "a""b".
QString CustomFields::quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}
