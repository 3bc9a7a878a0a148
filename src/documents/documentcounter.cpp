/*
 * Reads and advances each year's payment-document counter through ParamStore, keyed by the year.
 */
#include "documents/documentcounter.h"

#include "store/database.h"
#include "store/paramstore.h"

#include <algorithm>

int DocumentCounter::next(Database& db, int year)
{
    // A year without a stored value, or one stored below 1, gives 1.
    return std::max(1, ParamStore(&db).readInt(QString::number(year)));
}

void DocumentCounter::set(Database& db, int year, int next)
{
    ParamStore(&db).writeInt(QString::number(year), next);
}

void DocumentCounter::advancePast(Database& db, int year, int used)
{
    // For example, used 5 with next 3 stores 6; used 2 with next 3 changes nothing.
    if (used >= next(db, year))
        set(db, year, used + 1);
}
