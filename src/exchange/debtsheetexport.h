#pragma once

#include "exchange/clientsheetexport.h"

#include <QString>
#include <QStringList>

class DatabaseSession;
class Progress;

// The debt sheet: the clients of a row set with what each owes, as negative numbers, of the base
// fee (P), the additional fee (Q) and the penalties (R) by the months of his debt breakdown; the
// totals count the balances and sum the balances and the three debts.
class DebtSheetExport {
public:
    static QString title() { return QStringLiteral("Клиенты с задолженностью"); }
    // The captions of row 2, A to R, from the captions of the settings.
    static QStringList captions(const QString& programFolder);

    // Writes the sheet for the clients of `clients` (its selection and order; its columns are not
    // used) into `path`, row by row; "Отменить" keeps the rows written and the totals. The
    // breakdowns are computed for the sheet only: no client becomes current and the work table of
    // the breakdown window is left alone. Throws TarvenaError (no file is left) and DbError.
    static ExportReport write(DatabaseSession& session, const ClientSheetExport::RowSet& clients,
                              const QString& title, const QString& path, Progress& progress);
};
