#pragma once

#include "connection/massconnection.h"

#include <QDateTime>
#include <QString>
#include <vector>

// The spreadsheet log of a bulk disconnection or reconnection: B1 the title, row 2 the
// captions of the fields as stolb.ini names them, one row per client from row 3 (red when the
// run could not change him) and, when some rows are red, a note five rows below the last.
class MassLog {
public:
    // <program folder>save/massovoe_yyyy-MM-dd_HH-mm-ss.xlsx
    static QString savePath(const QString& programFolder, const QDateTime& started);
    // Writes the log; the extension of the path chooses .xlsx or .csv. Throws TarvenaError.
    static void write(const QString& path, const QString& programFolder, const MassConnection::Request& request,
                      const MassConnection::Report& report);
    // The list of the clients selected in the window, titled "Список выделеных клиентов".
    static void writeSelection(const QString& path, const QString& programFolder, const std::vector<MassClient>& clients);
};
