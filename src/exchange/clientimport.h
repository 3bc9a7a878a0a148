#pragma once

#include "exchange/importreport.h"

#include <QDate>
#include <QVariant>
#include <vector>

class DatabaseSession;
class Progress;

// Loading clients from a sheet laid out as the client export writes it: a title row, a caption
// row, one client a row from row 3 (columns A to S; O and P, the balance and the connected flag,
// are not read), up to the first row whose A is empty or holds "ИТОГО:". Every row is checked
// before anything is written; the accepted rows are then written in one transaction.
class ClientImport {
public:
    struct Row {
        int sheetRow = 0;
        QStringList texts;      // Familie … in the order of the columns written
        QDate connectedOn;
        QVariant contractDate;  // null when empty
        QDate contractEnd;
        int variant = 1;
    };
    struct Plan {
        ImportReport report;
        std::vector<Row> rows;
    };

    // Reads and checks the file. With `skipExisting` a row naming a client already in the
    // database (or on an earlier row) by surname, first name, patronymic, street, house and flat,
    // letter case aside, is refused. Throws Refusal: no right to change clients, a copy for
    // viewing, other copies connected, a file that cannot be read.
    static Plan prepare(DatabaseSession& session, const QString& path, bool skipExisting);

    // Writes the accepted rows after checking the right and exclusive access again: the undo
    // snapshot, then one transaction with the clients and the journal lines. error.txt gets the
    // report. Returns the number of clients added. Throws Refusal, DbError; nothing is written
    // then.
    static int apply(DatabaseSession& session, const Plan& plan, Progress& progress);

    static QString undoHint();
    // The question of the window's command: whether rows matching existing clients go in too.
    static QString existingQuestion();
    static QString menuCaption();
    static QString menuHint();
};
