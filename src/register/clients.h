#pragma once

#include "common/money.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class Database;
class DatabaseSession;
class Progress;
class Prompter;

// One client, a row of VevoR, as the client card shows it: every field is the text of its input
// field. Dates are "dd.MM.yyyy" (also accepted: "yyyy-MM-dd"); the payment variant is the text
// typed; custom fields are keyed by column name and hold their text ("12,50" for money).
struct ClientRecord {
    int number = 0;          // Numba; 0 before the client is stored
    QString surname;         // Familie
    QString firstName;       // Ime
    QString patronymic;      // Otchestvo
    QString town;            // Gorod ("Город" on the card, "Филиал" in the list)
    QString street;          // Ulitca
    QString block;           // kvartal
    QString house;           // Dom
    QString flat;            // kvartira
    QString connectedOn;     // DatPod, mandatory
    QString contractDate;    // DatDog
    QString contract;        // Numdog, kept as text: "007" stays "007"
    QString phone;           // Telef
    QString variant;         // Varopl, the tariff number
    QString notes;           // Prim
    QString mobile;          // telemob
    QString card;            // datfdog, the conditional-access card number
    QString contractEnd;     // datakondog; empty means the open end 31.12.9999
    QMap<QString, QString> custom; // user-defined columns of VevoR

    // Read only: kept by the accounting and the disconnection periods.
    Money balance;           // Dolg
    bool connected = true;   // pod

    // The editable columns as they were read; a change is refused when the stored row no longer
    // matches (another workstation changed it meanwhile). Empty: no such check.
    QString stamp;

    // Surname, first name and patronymic separated by blanks (the list's "Ф.И.О.").
    QString fullName() const;
    // Surname, first name, patronymic, street, house and flat separated by blanks, as the
    // journal names a client.
    QString journalName() const;
};

// Adding, changing and deleting clients with the checks of the client card. Every operation
// first requires the right to change client data (Refusal with its message), then checks its
// input (Refusal with a message naming the field; nothing stored), asks its questions through
// the prompter, takes the undo snapshot when undo is on, and stores everything in one
// transaction together with its journal line. A stored change sets the session's data-changed
// mark. Database failures throw DbError; nothing is then stored.
namespace Clients {

// The message when surname or connection date is missing.
QString mandatoryMessage();
QString duplicateQuestion();
QString wrongVariantMessage();
// "отсутствует вариант оплаты N …": told when the tariff is created with fee 0.
QString missingTariffMessage(int variant);
QString deleteQuestion(const QString& surname);
// Told after an add when no six-digit card number is left to propose for the next client.
QString noFreeCardMessage();
// There is no client with this number (never was, or deleted long ago).
QString noSuchClientMessage(int number);
QString goneMessage();      // the client was deleted by another workstation
QString changedMessage();   // the client was changed by another workstation since it was read

// Earliest contract and connection date; earlier dates are stored as this one.
QDate earliestDate();
// The open contract end 31.12.9999.
QDate openEnd();

// A date as typed ("dd.MM.yyyy", "d.M.yyyy" or "yyyy-MM-dd"); invalid for anything else.
QDate parseDate(const QString& text);
QString dateText(const QDate& date); // "dd.MM.yyyy", empty for an invalid date

// The text after `text` as the next proposal: an integer plus one, keeping leading zeros
// ("007" -> "008"); any other text unchanged.
QString nextNumber(const QString& text);

// The card of a new client: contract and card number proposed from nastr "Dogovor" and "crypt",
// payment variant "1", contract and connection date today, contract end 31.12.9999. A card
// number proposal is at most six digits: after 999999 comes the lowest six-digit number no
// client carries (none when all are taken).
ClientRecord proposal(DatabaseSession& session);

// The client as stored. Throws Refusal (goneMessage) when there is no such client.
ClientRecord read(Database& db, int number);
// The client as stored; nullopt when there is no such client.
std::optional<ClientRecord> readIfPresent(Database& db, int number);

// Stores a new client. Returns its number, or nullopt when the duplicate question was answered
// No (nothing stored). Throws Refusal, DbError, and TarvenaError when the undo snapshot cannot be
// written.
std::optional<int> add(DatabaseSession& session, const ClientRecord& record, Prompter& prompter,
                       Progress& progress);
std::optional<int> add(DatabaseSession& session, const ClientRecord& record, Prompter& prompter);

// Stores the card over client `number`. False when the duplicate question was answered No.
// Throws like add, and Refusal when the client was deleted meanwhile or, with a stamp in the
// record, changed meanwhile.
bool change(DatabaseSession& session, int number, const ClientRecord& record, Prompter& prompter,
            Progress& progress);
bool change(DatabaseSession& session, int number, const ClientRecord& record, Prompter& prompter);

// Deletes the client after a Yes, with his disconnection periods, repair requests and
// equipment; his payments and charges stay. False when the answer was No. Throws Refusal when
// the client is already gone.
bool remove(DatabaseSession& session, int number, Prompter& prompter, Progress& progress);
bool remove(DatabaseSession& session, int number, Prompter& prompter);

// The request to place a telephone call: "tel:" and the digits of the number (a leading "+"
// kept); empty when the number holds no digit.
QString callUrl(const QString& phone);
QString noPhoneMessage();
// Told when no program on this computer takes the call request.
QString callFailedMessage(const QString& phone);

// The widest text a standard field takes, by column of VevoR; 0 when unlimited.
int widthOf(const QString& column);
} // namespace Clients
