#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// The sqlite3 shell, which no one here wrote, judges the files the maintenance commands leave.
namespace SqliteShell {
// Runs the statements on the file and returns what the shell printed (rows as a|b, one a line).
inline QString run(const QString& path, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    if (!p.waitForFinished(60000))
        qFatal("sqlite3 did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() != 0 && !err.isEmpty())
        return QStringLiteral("sqlite3 error: ") + err.trimmed();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Every row of a table in key order, for comparing two files.
inline QString rows(const QString& path, const QString& table)
{
    return run(path, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
}

// Breaks an index the way a crash between two writers could: rows added while the engine did not
// count the index as one of its table's are missing from it.
inline void leaveIndexBehind(const QString& path, const QString& index, const QString& table, const QString& column,
                             const QString& otherTable, const QString& otherColumn, const QString& insert)
{
    const auto point = [&](const QString& onTable, const QString& onColumn) {
        return run(path, QStringLiteral("PRAGMA writable_schema=ON; UPDATE sqlite_master SET tbl_name='%2', "
                                        "sql='CREATE INDEX %1 ON %2 (%3)' WHERE name='%1';")
                             .arg(index, onTable, onColumn));
    };
    QCOMPARE(point(otherTable, otherColumn), QString());
    QCOMPARE(run(path, insert), QString());
    QCOMPARE(point(table, column), QString());
}

// Overwrites the first page of a table's tree with bytes no page can start with.
inline void damageTablePage(const QString& path, const QString& table)
{
    const qint64 root = run(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='%1'").arg(table)).toLongLong();
    const qint64 pageSize = run(path, QStringLiteral("PRAGMA page_size")).toLongLong();
    QVERIFY(root > 1 && pageSize > 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek((root - 1) * pageSize));
    QVERIFY(f.write(QByteArray(int(pageSize / 2), '\x7f')) > 0);
}
} // namespace SqliteShell
