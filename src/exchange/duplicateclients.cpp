#include "exchange/duplicateclients.h"

#include "store/database.h"

QString DuplicateClients::title() { return QStringLiteral("повторяющиеся значения для таблицы клиентов"); }

QString DuplicateClients::explanation()
{
    return QStringLiteral("Выводит в Excel записи из таблицы клиентов имеющие абсолюбно одинаковые значения полей "
                          "Фамилия, Улица, Дом.");
}

QString DuplicateClients::noneFoundMessage() { return QStringLiteral("В таблице клиентов совпадающих записей не найдено."); }

ClientSheetExport::RowSet DuplicateClients::rowSet()
{
    ClientSheetExport::RowSet rows;
    // The client sheet's columns A to O, then the card number and the contract end.
    for (const ClientSheetExport::Column& c : ClientSheetExport::fixedColumns())
        if (c.field != u"pod" && c.field != u"telemob")
            rows.columns.append(c);
    // The groups are found once and joined, instead of a grouping per client: with tens of
    // thousands of clients the difference is minutes. A null field equals nothing, so such a
    // client is never a duplicate.
    rows.from = QStringLiteral(
        " FROM VevoR JOIN (SELECT ulower(Familie) AS f, ulower(Ulitca) AS u, ulower(Dom) AS h FROM VevoR"
        " GROUP BY 1, 2, 3 HAVING count(*) > 1) AS twins"
        " ON ulower(VevoR.Familie) = twins.f AND ulower(VevoR.Ulitca) = twins.u AND ulower(VevoR.Dom) = twins.h");
    rows.order = QStringLiteral(" ORDER BY twins.f, twins.u, twins.h, VevoR.Numba");
    return rows;
}

int DuplicateClients::count(Database& db)
{
    const ClientSheetExport::RowSet rows = rowSet();
    return db.scalar(QStringLiteral("SELECT count(*)") + rows.from + rows.where, rows.binds).toInt();
}
