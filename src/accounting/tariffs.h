#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class Database;
class DatabaseSession;
class Prompter;

// One row of tarif.
struct TariffRow {
    static constexpr int ChannelCount = 128;

    qint64 key = 0;               // Kluch
    int number = 0;               // Num, what a client's payment variant names
    Money fee;                    // abplata
    QString name;                 // shi
    QString riseMonth;            // mes: from this month on …
    int riseYear = 0;             // god: … of this year (0 when none) …
    std::optional<Money> feeAfterRise; // plaa: … the fee is this one
    std::array<bool, ChannelCount> channels{}; // columns "1" … "128": channel n is in the tariff

    bool hasRise() const { return feeAfterRise.has_value() && !riseMonth.isEmpty() && riseYear != 0; }
};

// One row of chenal, the channel list.
struct ChannelRow {
    qint64 key = 0;       // Kluch
    int number = 0;       // Num, 1 … 128
    QString name;         // namee
    std::optional<double> frequency; // chast
    QString note;         // prim
};

// The tariffs (payment variants) and the channel list: the fee of a tariff for a month and the
// commands of the tariffs page. The commands ask their questions through the prompter with the
// texts the office knows, show their refusals through it and end after a refusal with nothing
// stored. Each stored change marks the session's data as changed and writes a journal line.
// Database failures throw DbError.
namespace Tariffs {
enum class Outcome {
    Done,      // the change was stored
    Cancelled, // the person cancelled a question or answered No; nothing stored
    Refused,   // a check failed and its message was shown; nothing stored
};

// The fee of `tariff` for the month `period`. A tariff present exactly once gives its fee, a
// missing or repeated one gives 0; but when the first of its rows carries a rise (new fee,
// month and year all set) whose month is not after `period`, the fee after the rise applies.
Money fee(Database& db, int tariff, const Period& period);

// All tariffs, by number.
QList<TariffRow> list(Database& db);
// The rows carrying `number` (normally one), in the order they were made.
QList<TariffRow> rows(Database& db, int number);
// One more than the highest tariff number; 1 when there is none.
int nextNumber(Database& db);

// "Добавить тариф": number, fee and name through input boxes.
Outcome add(DatabaseSession& session, Prompter& prompter);
// "Изменить тариф": new fee and name of tariff `number`. `key` names the row chosen in a list
// (0: the tariff's first row).
Outcome change(DatabaseSession& session, Prompter& prompter, int number, qint64 key = 0);
// "Удалить тариф" after a Yes. `key` names the row to delete; 0 deletes every row of `number`.
// Clients keep their payment variant and get the fee 0 from then on.
Outcome remove(DatabaseSession& session, Prompter& prompter, int number, qint64 key = 0);
// "Повысить тариф": the month chooser, then the fee from the chosen month on.
Outcome raise(DatabaseSession& session, Prompter& prompter, int number, qint64 key = 0);
// "Удалить повышение тарифа" after a Yes.
Outcome removeRaise(DatabaseSession& session, Prompter& prompter, int number, qint64 key = 0);
// "Импорт старых вариантов": the administrator takes the fees of tariffs 1 … 40 from the
// section Plata of the database folder's Tarvena.ini into tarif, as one transaction.
Outcome importOld(DatabaseSession& session, Prompter& prompter);

// Includes or leaves out channel 1 … 128 in the tariff row `key`. Throws Refusal for another
// channel number or a row that no longer exists.
void setChannel(DatabaseSession& session, qint64 key, int channel, bool included);

// The channel list, by number.
QList<ChannelRow> channels(Database& db);
// The name of each channel 1 … 128 that has one (index 0 is channel 1; empty when unnamed).
QStringList channelNames(Database& db);
// The title of channel column n: "n" followed by a blank and the first ten letters of the name
// when the channel has a name.
QString channelTitle(int channel, const QString& name);
// The titles of the 128 channel columns.
QStringList channelTitles(Database& db);
// Edits of the channel list, stored at once. Throw Refusal when the text does not fit the
// column or the frequency is not a number.
void setChannelName(DatabaseSession& session, qint64 key, const QString& name);
void setChannelFrequency(DatabaseSession& session, qint64 key, const QString& frequency);
void setChannelNote(DatabaseSession& session, qint64 key, const QString& note);

// The fee as the input boxes propose it: "150", "150,5".
QString feeText(Money fee);
// The message shown when the importer is not the administrator.
QString administratorOnlyMessage();
} // namespace Tariffs
