#include "store/filecheck.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/database.h"

#include <QRegularExpression>
#include <QSet>

namespace FileCheck {

QStringList findings(Database& db, Depth depth)
{
    OperationScope op(QStringLiteral("FileCheck::findings"), db.path());
    QStringList lines;
    try {
        QSqlQuery q = db.query(depth == Depth::Quick ? QStringLiteral("PRAGMA quick_check")
                                                     : QStringLiteral("PRAGMA integrity_check"));
        while (q.next())
            lines << q.value(0).toString();
    } catch (const DbError& e) {
        return {e.driverText()};
    }
    // The engine reports a sound file as the single line "ok". Only that exact one-line list
    // counts as clean, so "ok" alongside other lines is still returned as findings.
    if (lines == QStringList{QStringLiteral("ok")})
        return {};
    return lines;
}

QStringList damagedIndexesOnly(const QStringList& findings)
{
    // The engine's words for an index whose entries disagree with its table, the table itself
    // being readable.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^row \\d+ missing from index (\\S+)$")),
        QRegularExpression(QStringLiteral("^wrong # of entries in index (\\S+)$")),
        QRegularExpression(QStringLiteral("^non-unique entry in index (\\S+)$")),
    };
    QStringList indexes;
    // One line that matches no pattern makes the whole result empty, because the damage then
    // reaches beyond indexes. An index named on several lines is listed once.
    for (const QString& line : findings) {
        QString index;
        for (const QRegularExpression& p : patterns) {
            const QRegularExpressionMatch m = p.match(line);
            if (m.hasMatch()) {
                index = m.captured(1);
                break;
            }
        }
        if (index.isEmpty())
            return {};
        if (!indexes.contains(index))
            indexes << index;
    }
    return indexes;
}

void rebuildIndexes(Database& db, const QStringList& indexes)
{
    OperationScope op(QStringLiteral("FileCheck::rebuildIndexes"), indexes.join(u' '));
    for (const QString& index : indexes) {
        // Doubling embedded quotes keeps the name a single quoted identifier: a"b becomes "a""b"
        // in the statement.
        QString quoted = index;
        quoted.replace(u'"', QStringLiteral("\"\""));
        db.exec(QStringLiteral("REINDEX \"%1\"").arg(quoted));
    }
}

void compact(Database& db)
{
    OperationScope op(QStringLiteral("FileCheck::compact"), db.path());
    db.exec(QStringLiteral("VACUUM"));
}

} // namespace FileCheck
