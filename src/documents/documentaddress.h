#pragma once

#include <QString>

class Statement;

// A client's address as the documents print it: the branch when asked for, " ул. " and the
// street, ", д. " and the house, then ", к. " and the block and ", кв. " and the flat, each of
// these two only when it is neither empty nor "0".
struct DocumentAddress {
    QString branch, street, house, block, flat;
    bool branchNull = false, streetNull = false, houseNull = false;

    // Gorod, Ulitca, Dom, kvartal and kvartira in this order from column `first` of a row.
    static DocumentAddress read(const Statement& row, int first);
    // Whether a block or flat is printed: neither empty nor "0".
    static bool shows(const QString& part);

    QString text(bool withBranch) const;
    // The text, refused with Letters::missingDataMessage() when the street or the house is
    // missing, or the branch when it is to be printed.
    QString checkedText(bool withBranch) const;
};
