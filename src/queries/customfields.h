#pragma once

#include "common/money.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Database;
class DatabaseSession;
class Prompter;
class Statement;

// One user-defined column, as registered in Pola.
struct CustomField {
    enum class Type { String, Integer, Money };

    int id = 0;    // numbaPol
    QString table; // tabl: VevoR, Oplata, Nach, Zayvka or obor
    QString name;  // the column name
    Type type = Type::String;
    bool sum = false; // counts into the amounts paid and charged
    QString caption;  // nazv
    QVariant ind;     // null when empty
    QVariant ind1;

    QString typeName() const;
    // The caption of its grid column: nazv when set, else the column name.
    QString shownCaption() const { return caption.isEmpty() ? name : caption; }
    // A money column of Oplata or Nach that counts into the sums.
    bool isSummed() const;
};

// The register of custom fields (table Pola) and the schema changes behind it. Adding, changing
// and removing a field is for the administrator, with no other copy connected; each of them is
// one transaction, so the register and the tables always agree.
class CustomFields {
public:
    // The tables that may carry custom fields, in the order the field dialog lists them.
    static const QStringList& tables();
    // "Таблица данных клиентов", … ; empty for other names.
    static QString tableDescription(const QString& table);
    static const QStringList& typeNames(); // string, integer, money
    static std::optional<CustomField::Type> typeOf(const QString& typeName);
    // Only a money column of Oplata or Nach may count into the sums or carry a caption.
    static bool maySum(const QString& table, CustomField::Type type);

    // The name as it will be stored: blanks become "_".
    static QString normalizedName(const QString& typed);
    // Empty when the (normalized) name may become a column name, else the message for the user.
    static QString nameProblem(const QString& name);

    static QString alreadyThereMessage();
    static QString missingRegisterMessage();
    static QString missingColumnMessage(const QString& table, const QString& name);
    static QString removeQuestion(const QString& name);

    // Every registered field in the order of tabl, name; empty when the database has no Pola.
    // Throws DbError.
    static QList<CustomField> list(Database& db);
    static std::optional<CustomField> find(Database& db, const QString& table, const QString& name);

    struct NewField {
        QString table;
        QString name; // as typed; blanks become "_"
        QString type; // string, integer or money
        bool sum = false;
        QString caption;
    };
    // Adds the column (and, for a summed Oplata field, its columns in plateg and in this copy's
    // login work table) and registers it. Tells the user through the prompter what a new money
    // field needs. Throws Refusal (rights, other copies connected, a bad or taken name) and
    // DbError; on any failure nothing is changed. Returns the field as registered.
    static CustomField add(DatabaseSession& session, const NewField& field, Prompter& prompter);
    // Stores a new sum flag and caption (nothing else may change). Throws Refusal, DbError.
    static void change(DatabaseSession& session, int id, bool sum, const QString& caption);
    // Asks first; drops the column(s) and the register row. False when the user said no.
    // Throws Refusal, DbError; on failure nothing is changed.
    static bool remove(DatabaseSession& session, const QString& table, const QString& name,
                       Prompter& prompter);

    // The registered fields of a table whose column is there, for the row sets and grids that
    // read the table. A registered field without its column is left out, gets an empty ind, and
    // is named in `messages`; a database without Pola gives the message to convert the database.
    struct Binding {
        QList<CustomField> fields;
        QStringList messages;
    };
    static Binding bound(Database& db, const QString& table);
    // The login work table is made anew at every opening: gives it the columns of the summed
    // Oplata fields again. Throws DbError.
    static void extendLoginTable(DatabaseSession& session, const QList<CustomField>& oplataFields);

    // For readers of a table with custom columns: ", "a", "b"" to append to a column list.
    static QString selectList(const QList<CustomField>& fields, const QString& prefix = {});
    // The value of a custom column as read: QString, qlonglong or Money; null stays null.
    static QVariant read(const Statement& q, int column, const CustomField& field);
    static QString display(const QVariant& value, const CustomField& field);
    static Money moneyOf(const QVariant& value);
    static QString sqlType(CustomField::Type type);

    // A value typed for a custom column, checked against its type: an amount, a whole number, or
    // a text of at most 255 letters; blank text gives null. Throws Refusal naming the field.
    static QVariant typedValue(const CustomField& field, const QString& text);
    // The values typed for custom columns of `table` by column name (letter case ignored), in the
    // form to bind. Throws Refusal for a name the table has no column of, or a value that does not
    // fit. Throws DbError.
    struct Value {
        QString column;
        QVariant value;
    };
    static QList<Value> typedValues(Database& db, const QString& table, const QMap<QString, QString>& typed);
    static QString quoted(const QString& identifier);
};
