/*
 * Reads a client's address from five columns of a row and formats it, refusing when a required
 * part is missing.
 */
#include "documents/documentaddress.h"

#include "common/errors.h"
#include "documents/letters.h"
#include "store/statement.h"

bool DocumentAddress::shows(const QString& part)
{
    // Trimming first means that " 0 " and blanks are hidden like an empty part.
    return !part.trimmed().isEmpty() && part.trimmed() != QLatin1String("0");
}

DocumentAddress DocumentAddress::read(const Statement& row, int first)
{
    DocumentAddress a;
    // Null is recorded only for branch, street and house, since block and flat are optional and
    // only tested by shows().
    a.branchNull = row.isNull(first);
    a.branch = row.toString(first);
    a.streetNull = row.isNull(first + 1);
    a.street = row.toString(first + 1);
    a.houseNull = row.isNull(first + 2);
    a.house = row.toString(first + 2);
    a.block = row.toString(first + 3);
    a.flat = row.toString(first + 4);
    return a;
}

QString DocumentAddress::text(bool withBranch) const
{
    // Without the branch the text starts with a space before " ул. "; checkedText trims it, text()
    // keeps it.
    QString a = (withBranch ? branch : QString()) + QStringLiteral(" ул. ") + street + QStringLiteral(", д. ") + house;
    if (shows(block))
        a += QStringLiteral(", к. ") + block;
    if (shows(flat))
        a += QStringLiteral(", кв. ") + flat;
    return a;
}

QString DocumentAddress::checkedText(bool withBranch) const
{
    // The branch's null counts only when the branch is printed.
    if (streetNull || houseNull || (withBranch && branchNull))
        throw Refusal(Letters::missingDataMessage());
    return text(withBranch).trimmed();
}
