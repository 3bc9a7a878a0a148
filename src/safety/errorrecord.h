#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <utility>

class DatabaseSession;

// The record of an unexpected error that the program writes to error1.txt in the program
// folder, for the user to send to the author: what was running, the computer, the regional
// settings and, while a database is open, the state of that database.
//
// Everything the record says comes in through Context, so that the text itself is a pure
// function of it; gather() and readDatabase() collect the real values.
class ErrorRecord {
public:
    static constexpr int RuleWidth = 83;
    static constexpr qint64 FileLimit = 5000;
    static QString fileName() { return QStringLiteral("error1.txt"); }

    // The statements behind the main row sets at the moment of the error (their first lines are
    // written). The first three are always written, the others only when not empty.
    struct Statements {
        QString clients, payments, charges;
        QString disconnections, requests, equipment;
        QString query4, query6, query8;
        QString loginTable; // the statement on temp<loginNumber>
        QString tariffs, journal;
    };

    // What is written only while a database is open.
    struct DatabaseBlock {
        Statements statements;
        int loginNumber = 0;
        QString version;                                            // nastr "ver"
        std::optional<QString> clientLine;                          // fio numdog dolg varopl datpod
        std::optional<QString> tariffLine;                          // "номер тарифа …"
        std::optional<qint64> clients, payments, charges, bankRows; // row counts
        QString connected; // computer names, each followed by ","
    };

    struct Context {
        // the user and the computer
        QString computerName, osUser, programUser;
        // the error
        QDateTime when;
        QString currentOperation, previousOperation;
        QString message;
        QString className;
        quint64 address = 0; // code address; 0 when unknown (C++ exceptions)
        QString activeForm;
        // the program
        QString programPath;    // ExeModule
        QString databaseFolder; // BaseModule
        int version = 0;        // the program's schema version
        // the network probe; nullopt: probe the database folder while formatting
        std::optional<bool> networkTest;
        // the machine
        int processorCount = 0;
        QString processorName, systemFolder, osVersion;
        QString localeName, currency, shortDate; // each written only when not empty
        std::optional<QDateTime> backupCopyTime; // of Rezerv/VevoR.mdb in the database folder
        std::optional<DatabaseBlock> database;
    };

    // The machine, the user, the program and the regional settings as they are now; the error,
    // the database folder and the database block are left for the caller.
    static Context gather();
    // The same for a database folder: BaseModule and the date of its backup copy.
    static void setDatabaseFolder(Context& context, const QString& folder);
    // Reads the database block; every part that cannot be read is left out. Never throws.
    static DatabaseBlock readDatabase(DatabaseSession& session, const Statements& statements,
                                      int currentClient, const QString& currency);

    // The record, one line each, each ended by "\n".
    static QString format(const Context& context);
    // Creates, finds and deletes an empty test.txt in the folder.
    static bool probeFolder(const QString& folder);
    // The name of the class of an exception, readable ("DbError", "std::out_of_range").
    static QString className(const std::exception& e);
    // The current and previous operation for an exception caught after it unwound the trail:
    // the operation a TarvenaError was raised in and the one before it, as well as the trail
    // now allows; for other exceptions the trail as it stands.
    static std::pair<QString, QString> trailOf(const std::exception& e);

    // Cuts the file to at most FileLimit bytes by dropping whole lines from its beginning, then
    // appends the text in UTF-8. A damaged file (no line breaks, binary data) is cut like any
    // other; a file that cannot be written leaves the record unwritten. Never throws.
    static bool append(const QString& path, const QString& text);
    // Formats the record and appends it to error1.txt of the program folder. Never throws.
    static bool write(const QString& programFolder, const Context& context);

    // Fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL). The handler can only do what is
    // safe inside a signal handler, so the parts that do not change are formatted here; it then
    // appends a short record to error1.txt and lets the signal take its default course.
    static void installFatalHandler(const QString& programFolder, const Context& fixedPart);
    // The operation trail and database folder the fatal handler will write (kept in static
    // buffers, since the handler cannot read the trail itself). Call from the thread of events.
    static void noteTrail(const QString& current, const QString& previous);
    static void noteDatabaseFolder(const QString& folder);
};
