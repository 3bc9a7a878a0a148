#pragma once

#include "exchange/exportsheet.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class DatabaseSession;
class Progress;

// The payment sheet: one row per payment, the payer's client fields in A to P and the payment in
// Q to Z; the totals count column O and sum the balances (P) and the three amounts (T, U, V).
class PaymentSheetExport {
public:
    // Payments (Oplata as `o`), each with its own client (VevoR as `v`, joined by the client
    // number): " WHERE …" over those two, values bound, and the order.
    struct RowSet {
        QString where;
        QVariantList binds;
        QString order;
    };
    // One client's payments in the order of the payments grid (latest entered first).
    static RowSet ofClient(int client);
    // "Оплаты клиента " + number.
    static QString titleOfClient(int client);
    // The captions of row 2, A to Z, from the captions of the settings.
    static QStringList captions(const QString& programFolder);

    // Writes the sheet into `path`; "Отменить" keeps the rows written and the totals. Throws
    // TarvenaError (no file is left) and DbError.
    static ExportReport write(DatabaseSession& session, const RowSet& payments, const QString& title,
                              const QString& path, Progress& progress);
};
