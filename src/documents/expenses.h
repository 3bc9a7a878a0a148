#pragma once

#include "common/money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Database;
class DatabaseSession;
class Prompter;

// An expense order as the add/change window or tarvena-cli hands it over: the texts as typed.
struct ExpenseDraft {
    QString number;    // "Номер расходного ордера": a whole number
    QString account;   // "Расходный счет"
    QString recipient; // "Кому выданы денежные средства"
    QString amount;    // "Сумма": empty counts 0
    QString note;      // "Примечание": at most 255 characters
    QDate date;        // "Дата расхода"
};

// A stored row of rashod.
struct ExpenseOrder {
    qint64 key = 0;       // Kluchob
    qint64 number = 0;    // Numbaras
    QString account;      // statiy
    Money amount;         // summa
    QString recipient;    // komu
    QDate date;           // datrAS
    QString user;         // polzovatel
    QString changedAt;    // datr as stored
    QString note;         // prim
};

// What the add window proposes for a new order: the next number and the account and recipient
// of the last order saved on this computer.
struct ExpenseProposal {
    QString number, account, recipient;
};

// The expense orders of the cash desk (table rashod). Adding, changing and deleting each go
// through one call here, which checks the right to change expense orders, the typed values and
// the row inside one write transaction, and writes the journal line in it: whoever stores an
// order (the window, either of its save buttons, tarvena-cli) leaves the same trace. Refusals
// throw Refusal with the message for the user before anything is written; a failing statement
// throws DbError. After a successful call the data-changed mark is set.
namespace Expenses {

// The columns of the list, in display order; ordering follows them.
enum class Column { Number, Account, Amount, Recipient, Date, User, ChangedAt };

// The number, account and recipient the add window starts with (section "rashod" of the program
// folder's Tarvena.ini).
ExpenseProposal proposal(const QString& programFolder);

// Checks every field as the window would store it. Throws Refusal naming the field.
struct Checked {
    qint64 number = 0;
    Money amount;
};
Checked check(const ExpenseDraft& draft);

// Stores a new order; returns its key. Afterwards the program folder's settings propose the
// number after it and keep its account and recipient.
qint64 add(DatabaseSession& session, const ExpenseDraft& draft);
// Stores a changed order; the settings keep its account and recipient, the next number stays.
// Throws Refusal with goneMessage() when the row was deleted meanwhile.
void change(DatabaseSession& session, qint64 key, const ExpenseDraft& draft);
// Asks "Вы точно хотите удалить расходный ордер?"; on yes takes the undo snapshot (when undo is
// on) and deletes the row. False when the answer was not yes.
bool remove(DatabaseSession& session, Prompter& prompter, qint64 key);

std::optional<ExpenseOrder> find(Database& db, qint64 key);
QList<ExpenseOrder> list(Database& db, Column order = Column::Number, bool descending = false);
// The orders whose date of expense is the day, in the order of their numbers.
QList<ExpenseOrder> ofDay(Database& db, const QDate& day);

// The journal lines as they are written.
QString storedLine(const ExpenseOrder& order, const QString& user);
QString deletedLine(const ExpenseOrder& order, const QString& user);
QString deleteUndoHint(qint64 number);

QString noRightToChangeMessage(); // "Добавить запись", "Изменить запись"
QString noRightToDeleteMessage(); // "Удалить запись"
QString deleteQuestion();
QString emptyListPrintMessage();  // printing with no order in the list
QString goneMessage();
QString badNumberMessage(const QString& typed);
QString badAmountMessage(const QString& typed);
QString negativeAmountMessage();
QString badDateMessage();

// Column widths of rashod.
constexpr int AccountWidth = 12;
constexpr int RecipientWidth = 50;
constexpr int NoteWidth = 255;
constexpr int UserWidth = 50;
} // namespace Expenses
