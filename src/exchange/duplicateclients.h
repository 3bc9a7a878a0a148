#pragma once

#include "exchange/clientsheetexport.h"

#include <QString>

class Database;

// Clients who share surname, street and house with another client, letters compared without
// regard to case ("Иванов" and "ИВАНОВ" are the same surname); a field left empty (null) matches nothing.
class DuplicateClients {
public:
    // The sheet's title: "повторяющиеся значения для таблицы клиентов".
    static QString title();
    // "Выводит в Excel записи из таблицы клиентов …": what the command does, told first.
    static QString explanation();
    // "В таблице клиентов совпадающих записей не найдено."
    static QString noneFoundMessage();

    // The row set: the columns A to O of the client sheet, then datfdog and datakondog; ordered by
    // surname, street and house.
    static ClientSheetExport::RowSet rowSet();
    // How many clients the row set holds. Throws DbError.
    static int count(Database& db);
};
