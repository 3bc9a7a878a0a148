#pragma once

#include <QDate>
#include <QMetaType>
#include <QString>
#include <QThread>

class Database;

// The daily maintenance of a database: once per calendar day, whichever workstation starts
// first, it brings the connected flag of every client up to date, trims the journals when the
// action journal has grown past its limit, and restarts the day's counter of savings-bank files.
//
// The day of the last run is the database setting "otkl". A run claims the day by changing that
// setting inside a write transaction (compare and set), so two workstations starting at once run
// it once; when the work then fails, the claim is given back and the next start tries again.
class MaintenanceJob : public QThread {
    Q_OBJECT
public:
    // The action journal is trimmed only when it holds more lines than this.
    static constexpr int JournalLimit = 3000;
    // Lines older than this many days go; also the technical journal's default.
    static constexpr int KeepDays = 90;

    enum class Mode {
        OncePerDay, // nothing happens when the day was done already
        Now,        // runs whatever the mark says (tarvena-cli "maintenance")
    };

    struct Report {
        bool ran = false;          // false: already done today
        QDate day;
        QString previousMark;      // "otkl" before the run
        int journalLines = 0;      // wint rows before trimming
        qint64 journalDeleted = 0;
        qint64 technicalDeleted = 0;
        int connected = 0;         // clients connected after the run
        int disconnected = 0;
    };

    // Starts the job on its own thread at the lowest priority, with its own connection to the
    // database file. The job deletes itself when it has ended (`parent` may also delete it
    // earlier: the destructor waits for the thread). Emits completed or failed.
    static MaintenanceJob* start(const QString& databasePath, const QDate& today, QObject* parent);

    // The job's work on a connection of the calling thread. The caller must not hold a
    // transaction on it. Throws TarvenaError (DbError) when a step fails; the day's mark is then
    // given back.
    static Report runNow(Database& db, const QDate& today, Mode mode = Mode::OncePerDay);

    // The text "otkl" holds for a day (the short date form), and the day a text stands for
    // (invalid when it is empty or unreadable, which counts as "never").
    static QString markText(const QDate& day);
    static QDate markDay(const QString& text);

    ~MaintenanceJob() override;

signals:
    // Emitted in the thread that started the job, when its event loop next runs after the work.
    void completed(const MaintenanceJob::Report& report);
    void failed(const QString& message);

protected:
    void run() override;

private:
    MaintenanceJob(const QString& databasePath, const QDate& today, QObject* parent);
    QString m_path;
    QDate m_today;
};

Q_DECLARE_METATYPE(MaintenanceJob::Report)
