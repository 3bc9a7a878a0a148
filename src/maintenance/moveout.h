#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DatabaseSession;
class Progress;
class Prompter;

// Moving the records of an old year (or half year) out of the working database into a copy of
// its own, VevoR.mdb in the folder "2023", "1_2023" or "2_2023" beside the database. The copy
// keeps every client, tariff, setting and journal line, and of the period tables (payments,
// charges, payment documents, disconnection periods, expense orders, repair requests) exactly
// the period's rows; the working database keeps every other row.
//
// Nothing is lost on the way: the copy takes its name only once its period rows equal the
// working ones in count, keys and amounts, and the working rows go in one transaction after
// that. Every client's balance stays what it was: the net of his moved payments and charges
// stays in the working database as one opening-balance row (a charge for a debt, a payment for
// an overpayment) in the period's last month, whose purpose names the period.
namespace MoveOut {

enum class Span { Year, FirstHalf, SecondHalf };

struct Scope {
    int year = 0;
    Span span = Span::Year;

    QDate first() const;
    QDate last() const;
    QStringList months() const;  // the month names of the period, in order
    QString folderName() const;  // "2023", "1_2023", "2_2023"
    QString purpose() const;     // the purpose of the opening-balance rows
};

// One period table: how many of its rows move.
struct TableRows {
    QString table;
    QString caption;
    qint64 rows = 0;
};

struct Report {
    bool moved = false;         // false: nothing changed (empty client list, no year, answer No)
    bool resumed = false;       // the copy of an interrupted run was there already and was used
    QString copyPath;
    QList<TableRows> tables;    // the rows moved per table
    qint64 openingRows = 0;     // opening-balance rows written
};

// The year a person typed: a whole number from 1 to 9999 and nothing else.
std::optional<int> parseYear(const QString& text);

QString menuCaption(Span span);          // "за год", …
QString yearPrompt(Span span);
QString badYearMessage();                // "Год введен с ошибкой, продолжение операции невозможно."
QString folderNotice(const Scope& scope);// what the program creates, as the command says it
QString question(const Scope& scope, const QList<TableRows>& rows);
QString copyExistsMessage(const QString& copyPath);
QString copyFailedMessage();
QString successMessage();
QString journalText(const Scope& scope, const QString& copyPath);

// The rows of each period table that a move of `scope` would take, without changing anything.
// Throws DbError.
QList<TableRows> pending(DatabaseSession& session, const Scope& scope);

// The whole command, for the windows and tarvena-cli alike. Checks, in this order: the
// administrator (the journal line of a refusal), no other copy connected, the payment right;
// then with an empty client list does nothing. The year comes from `yearText`, or when it is
// not given from the prompter's input box (empty or cancelled: nothing happens). Asks before
// moving, naming the rows per table; ends with the success notice.
// Throws Refusal for a missing right, other copies connected, a year that is not a number and
// a period whose copy already holds other rows; TarvenaError when the copy cannot be made or
// does not match (the working database is then unchanged and no copy bears the name).
Report run(DatabaseSession& session, Span span, const std::optional<QString>& yearText, Prompter& prompter,
           Progress& progress);

} // namespace MoveOut
