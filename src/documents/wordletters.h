#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DatabaseSession;
class Progress;
class WordDocument;

// The office's own word-processor documents: the whole-debt receipt (izveshenie) and the warning
// letter (predupregdenie), templates of the program folder that the office lays out as it likes.
// A template is a .docx, or an .odt when there is no .docx; each value goes to the bookmark or the
// "[Name]" field of its name. Documents are written into the folder save/ of the program folder,
// the runs in batches of 101 receipts or 301 letters a file.
//
// Refusals throw Refusal with the message for the user; failing statements DbError.
namespace WordLetters {

inline const QString ReceiptTemplate = QStringLiteral("izveshenie");
inline const QString WarningTemplate = QStringLiteral("predupregdenie");
constexpr int ReceiptsPerFile = 101;
constexpr int WarningsPerFile = 301;

// Copies the shipped .docx templates into the program folder when the office has none of that
// name (.docx, .odt or an old .doc), never replacing the office's.
void ensureShipped(const QString& programFolder);
// The template of a name: the .docx, else the .odt. Throws Refusal when there is neither (an old
// .doc alone gets the message that tells how to convert it).
QString templatePath(const QString& programFolder, const QString& name);
// The folder the documents go to, with a trailing "/".
QString saveFolder(const QString& programFolder);
// The names the receipt's and the letter's templates must have places for, in the order they
// are checked.
QStringList receiptPlaces();
QStringList warningPlaces();
// Opens a template and checks that every value has its place; Refusal with
// missingPlaceMessage(name) for the first that has none.
WordDocument openTemplate(const QString& path, const QStringList& places);

struct Options {
    int workingYear = 0;                // 0: this year
    std::optional<bool> penaltyShown;   // unset: as the payments grid shows its penalty column
};

// The deadline proposed for receipts made today: the lateness day, the month after today's and
// the working year (after December: "01" and the year after).
QString proposedDeadline(const DatabaseSession& session, int workingYear);

// The values of a client's receipt (its number left out), and what decides whether it is made.
struct ReceiptValues {
    QHash<QString, QString> values;
    bool owes = false;     // base, additional or penalty debt
    bool payable = false;  // the total to pay is not 0 (not only a hidden penalty)
};
ReceiptValues receiptValues(DatabaseSession& session, int client, const QString& deadline, const Options& options);

// The receipt of one client, numbered from the year's counter in the write transaction that
// advances it, so two desks never give one number. Refuses "Долг отсутствует." when nothing is
// owed and noPayableMessage() when only a hidden penalty is (nothing kept, the number unused).
struct Saved {
    QString path;
    int number = 0;
};
Saved receipt(DatabaseSession& session, int client, const Options& options = {});
// The warning letter of one client; "Долг отсутствует." when the balance is not below the
// threshold of the warning settings. No number, nothing recorded.
Saved warning(DatabaseSession& session, int client);

// The receipts of a list of clients, from `first` on. write() makes the files, numbering the
// receipts from the year's counter as it stands, and records nothing; reserve() is the answer Yes
// to the closing question: the counter passes the last number in one write transaction, and
// should another desk have taken numbers of the range meanwhile, the files are written again
// with free numbers first.
class ReceiptRun {
public:
    ReceiptRun(DatabaseSession& session, QList<int> clients, int first, QString deadline, const Options& options = {});

    // Clients owing nothing are passed over, as is one who owes only a hidden penalty. Tells
    // "Обработано N % записей." and stops after the client at which a cancel was asked; the
    // batch in hand is written in either case. Throws Refusal when the template or a client's
    // data is unusable or a file cannot be written (the files written so far stay whole).
    void write(Progress& progress);
    void reserve();

    int firstNumber() const { return m_firstNumber; }
    int lastNumber() const { return m_firstNumber + m_count - 1; }
    int count() const { return m_count; }
    int year() const { return m_year; }
    bool cancelled() const { return m_cancelled; }
    const QStringList& files() const { return m_files; }
    QString closingQuestion() const;

private:
    void make(const QList<int>& clients, int firstNumber, Progress* progress);

    DatabaseSession& m_session;
    QList<int> m_clients;
    QList<int> m_made; // the clients that got a receipt, in order
    QString m_deadline;
    Options m_options;
    int m_year = 0;
    int m_firstNumber = 0;
    int m_count = 0;
    bool m_cancelled = false;
    QStringList m_files;
};

// The warning letters of every client of the list whose balance is below the threshold.
struct WarningRun {
    QStringList files;
    int count = 0;
    bool cancelled = false;
};
WarningRun warnings(DatabaseSession& session, const QList<int>& clients, Progress& progress);

// The texts of the commands.
QString noDebtMessage();
QString noPayableMessage();
QString missingPlaceMessage(const QString& name);
QString receiptsIntro();
QString warningsIntro();
QString orderQuestion();
QString startQuestion();
QString deadlinePrompt();
QString compactNotice();
} // namespace WordLetters
