#pragma once

#include "common/money.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DatabaseSession;
class Progress;
struct CashBookDay;
struct ExpenseOrder;

// One page of a letter or form before its template is filled: the template's file in rep/, the
// values of its [Name]s and the rows of its repeated band. Values are plain text; the filling
// escapes them.
struct LetterSheet {
    QString templateName;
    QHash<QString, QString> values;
    QList<QHash<QString, QString>> rows;
    QString runningHeader; // see Document::runningHeader
};

// The letters and forms of the office: warning letters (one client, every debtor of a list, the
// list of one block), the contract, the application, the client card, the expense order and the
// cash book. They record nothing: no number, no journal line. Refusals throw Refusal with the
// message for the user; failing statements DbError; a missing text file TarvenaError naming it.
namespace Letters {

// Template files of rep/.
inline const QString WarningTemplate = QStringLiteral("predup.html");
inline const QString BlockListTemplate = QStringLiteral("predupkv.html");
inline const QString ContractTemplate = QStringLiteral("dogovor.html");
inline const QString ApplicationTemplate = QStringLiteral("zayvlenie.html");
inline const QString AlternativeApplicationTemplate = QStringLiteral("filezayvlenie.html");
inline const QString CardTemplate = QStringLiteral("karta.html");
inline const QString ExpenseOrderTemplate = QStringLiteral("rorder.html");
inline const QString CashBookTemplate = QStringLiteral("kassa.html");

// The warning letter of a client; nullopt when his balance is not below the threshold of the
// warning settings (no message: the threshold decides silently).
std::optional<LetterSheet> warning(DatabaseSession& session, int client);

// Every debtor of `clients` from `first` on, as the run over the client list does: skips a
// disconnected client when "При печати всем не печатать отключенным" is ticked, tells
// "Обработано N % записей." and stops when cancelled (the letters made so far stay).
struct DebtorsRun {
    QList<LetterSheet> letters;
    int skipped = 0;  // disconnected clients left out
    bool cancelled = false;
};
DebtorsRun debtors(DatabaseSession& session, const QList<int>& clients, int first, Progress& progress);
// Above this many clients the run is announced as large.
constexpr int LargeRun = 500;
QString largeRunMessage();
QString runQuestion();
QString startFromFirstQuestion();

// The warning list of a block: the clients of `block` whose balance is below the typed whole
// number, in the order of surname and first name (work table pechat). Throws Refusal with
// badThresholdMessage() for anything but a whole number.
LetterSheet blockList(DatabaseSession& session, const QString& block, const QString& threshold);
QString blockPrompt();
QString thresholdPrompt();
QString badThresholdMessage();

// The contract twice (two sheets); `client` empty: the blank contract. The contract's font is
// applied to both kinds.
QList<LetterSheet> contract(DatabaseSession& session, std::optional<int> client);
QString noClientsForContractMessage();

// The application: the client's, or the blank one; from the alternative template when
// "Печатать заявление из файлов" is ticked.
LetterSheet application(DatabaseSession& session, std::optional<int> client);
QString noClientsForApplicationMessage();

// The client card with the client's debt totals and his repair requests.
LetterSheet card(DatabaseSession& session, int client);

LetterSheet expenseOrder(DatabaseSession& session, const ExpenseOrder& order);
LetterSheet cashBook(DatabaseSession& session, const CashBookDay& day);

// The texts of a missing client row.
QString missingDataMessage();
} // namespace Letters
