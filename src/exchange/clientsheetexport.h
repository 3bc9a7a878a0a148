#pragma once

#include "exchange/exportsheet.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Database;
class DatabaseSession;
class Progress;
struct ClientFilter;

// The client sheet: the title in A1, the captions of the client list in row 2, one row per client
// from row 3 (the fields of the row set after the client number, from column A), and the totals:
// the count and the sum of the balances in column O. Also the sheet the client import reads back.
class ClientSheetExport {
public:
    struct Column {
        QString field; // a column of VevoR
        SheetKind kind = SheetKind::Text;
    };
    // A statement over VevoR: SELECT Numba, <columns>` + from + where + order, values bound.
    struct RowSet {
        QList<Column> columns;
        QString from = QStringLiteral(" FROM VevoR");
        QString where;
        QVariantList binds;
        QString order;
    };

    static QString clientsTitle() { return QStringLiteral("Клиенты"); }

    // A to S: the columns every client sheet starts with.
    static QList<Column> fixedColumns();
    // The fields of the client list in the order of the sheet (A to S), then the user-defined
    // columns of VevoR.
    static QList<Column> listColumns(Database& db);
    // The client list as the main window shows it: its filter and its order. Throws DbError.
    static RowSet clientList(Database& db, const ClientFilter& filter, const QDate& today);
    // The captions of row 2, A to S, from the captions of the settings (stolb.ini of the program
    // folder); user-defined columns have none.
    static QStringList captions(const QString& programFolder);

    // Writes the sheet of the row set into `path` (.xlsx or .csv). The rows are read first and
    // written at once; "Отменить" keeps the rows read so far and the totals. Throws TarvenaError
    // (unknown extension, the file cannot be written: no file is left) and DbError.
    static ExportReport write(DatabaseSession& session, const RowSet& rows, const QString& title,
                              const QString& path, Progress& progress);

    // Where the save dialog proposes to put a sheet: <program folder>/save/<title>.xlsx.
    static QString proposedPath(const QString& programFolder, const QString& title);
    // The statement a row set stands for.
    static QString statement(const RowSet& rows);
    // "Обработано 0 записей."
    static QString startText() { return QStringLiteral("Обработано 0 записей."); }
};
