#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>
#include <memory>
#include <vector>

class Database;
class DatabaseSession;

// A line of the action journal as stored: `at` is the text of column dat
// ("yyyy-MM-dd HH:mm:ss.zzz"), so text order is time order.
struct JournalLine {
    QString at;
    QString user;
    QString computer;
    QString event;
};

// A row of the technical journal.
struct TechnicalRow {
    QString at;   // column DatU as stored
    QString user;
    QString path;
    qint64 size = 0;
};

// An action of the technical journal as the page "Администрирование" offers it.
struct TechnicalAction {
    int code;
    QString caption;
};

// The action journal: one line in the table wint for every noteworthy event, with the time to
// the millisecond, the current user and the computer; while logging is on, the same line is also
// appended to Reestr.log in the program folder, kept under its size limit. Writing a line never
// fails towards the caller.
namespace Journal {
// Column widths of wint; longer values are cut so that the line is still stored.
constexpr int UserWidth = 15;
constexpr int ComputerWidth = 15;
constexpr int EventWidth = 255;

void write(DatabaseSession& session, const QString& event);

// Many lines in a row, as a bulk run writes them inside its one transaction: the same lines as
// write() gives, with the insert prepared once and each line's moment taken right after the
// previous one's, so that a line needs no look-up of a free moment of its own.
class Burst {
public:
    explicit Burst(DatabaseSession& session);
    ~Burst();
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;
    void write(const QString& event);
    // Several lines at once, under consecutive moments, in one statement when no line of
    // another run lies among those moments.
    void write(const QStringList& events);

private:
    void store(const QDateTime& now, const QString& event);
    struct State;
    std::unique_ptr<State> m;
};

// The technical journal (table tehno): one row per maintenance action on a database file, with
// the size of VevoR.mdb at that moment. Codes: 1 conversion, 2 backup copy, 3 archive, 4 dated
// copy, 5 compact, 6 check, 7 reorganize. Sets the data-changed mark. Throws DbError.
void writeTechnical(DatabaseSession& session, int code, const QString& path);

QString computerName();
// The computer as the column comp holds it (cut to its width).
QString journalComputerName();

// The journal file Reestr.log of a program folder (given with a trailing "/").
QString filePath(const QString& programFolder);
// Appends one line to the journal file, first dropping its oldest whole lines until it holds
// at most limitKb * 1000 bytes. Returns false when the file could not be written.
bool appendToFile(const QString& path, const QString& line, int limitKb);
// The same for several lines at once, in one rewrite of the file: the file ends as it would after
// appending them one by one (the oldest whole lines dropped so that what precedes the last line
// stays within the limit).
bool appendLinesToFile(const QString& path, const QStringList& lines, int limitKb);
// Appends the lines the session deferred (SessionFlags::deferJournalFile) and clears them.
void flushFile(DatabaseSession& session);

// Reading back. Each throws DbError.
enum class Order { Date, User, Computer, Event };
std::vector<JournalLine> lines(Database& db, Order order = Order::Date, bool descending = false);
// The newest `count` lines, oldest first.
std::vector<JournalLine> lastLines(Database& db, int count);

enum class TechnicalOrder { Date, User, Path, Size };
// The rows of one action code (codes 2 … 7 are shown; 1 never is).
std::vector<TechnicalRow> technicalRows(Database& db, int code, TechnicalOrder order = TechnicalOrder::Date,
                                        bool descending = false);
const QList<TechnicalAction>& technicalActions();

// A stored journal time as the user reads it ("dd.MM.yyyy HH:mm:ss"); text that is not a
// stored time is returned as it is.
QString displayTime(const QString& stored);
// 1234567 -> "1 234 567".
QString groupDigits(qint64 value);

// Writes the lines as text, one a line, each field (time as displayed, user, computer, event)
// followed by ";". Throws TarvenaError when the file cannot be written.
void exportText(const std::vector<JournalLine>& lines, const QString& path);
} // namespace Journal
