#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Database;

// The layout of the database: every permanent table with its columns in order, the indexes,
// the rows a new database starts with, and the connection's work tables.
namespace Schema {

constexpr int Version = 3320;         // written to nastr "ver" by a new database and the upgrade
constexpr int OldestWithoutUpgrade = 3316;
inline const QString OpenEnd = QStringLiteral("9999-12-31"); // end date not yet known
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
// A date and a moment as DateFormat and DateTimeFormat write them, without parsing a format
// each time: a bulk run stamps thousands of rows.
QString dateText(const QDate& day);
QString dateTimeText(const QDateTime& moment);
QString dateTimeText(const QDate& day, const QTime& time);
inline const QString AdministratorLogin = QStringLiteral("Администратор");
constexpr int ChannelCount = 128;

enum class Kind { AutoKey, Integer, Money, Text, Memo, Date, DateTime, Logical, Float };

struct Column {
    QString name;
    Kind kind;
    int width = 0;          // characters, for Text; 0 = no stated width
    QString defaultSql;     // SQL literal of the default, empty for none
    bool notNull = false;
};

struct Table {
    QString name;
    QList<Column> columns;
};

// Permanent tables in their current layout, in the order they are created.
const QList<Table>& permanentTables();
const Table* table(const QString& name); // case-insensitive; nullptr when unknown
// The declared SQL type of a column of this kind.
QString sqlType(const Column& column);
QString createStatement(const Table& table, bool temporary = false, const QString& nameOverride = {});
// CREATE INDEX statements of the permanent tables.
QStringList indexStatements();

// Creates every permanent table, index and starting row in an empty database and stores
// the version. Throws DbError; nothing is left half-made (one transaction).
void create(Database& db);
// True when the database holds the tables every opening needs.
bool looksLikeOurs(Database& db);

// The login work table temp<N>: a TEMP table of this connection, recreated at every opening.
QString loginTableName(int loginNumber);
void createLoginTable(Database& db, int loginNumber);
void dropLoginTable(Database& db, int loginNumber);

} // namespace Schema
