#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

// Reads an old Jet (Access) database file with libmdb, read-only: its user tables, their columns
// and their rows, each value as it is stored. libmdb's own text forms are used only where they
// are exact (money); dates come from the stored day number, texts and memos whole, and NULL is
// told apart from empty text.
class JetReader {
public:
    enum class Type { Boolean, Byte, Integer, Long, Money, Single, Double, DateTime, Binary, Text, Ole, Memo,
                      ReplicationId, Numeric, Complex, Unknown };

    struct Column {
        QString name;
        Type type = Type::Unknown;
        int width = 0;          // characters, for Text
        bool autoNumber = false;
        QString defaultValue;   // the DefaultValue property as Jet keeps it
    };

    struct Table {
        QString name;
        QList<Column> columns;
        QStringList primaryKey;  // column names of the primary key, in key order
        qint64 rowCount = 0;     // as the table definition says
    };

    // Values handed to the row callback: null is an invalid QVariant; Boolean → bool; Byte,
    // Integer, Long, Complex → qint64; Money, Numeric → QString, the exact decimal text;
    // Single, Double → double; DateTime → QDateTime in UTC (Jet's range, 1875 and 9999-12-31
    // included; see dateFromDays); Text, Memo, ReplicationId → QString; Binary, Ole → QByteArray.
    using RowSink = std::function<void(const QVariantList& values)>;

    // Opens the file. Throws Refusal when it cannot be read as a Jet database (not one,
    // truncated, damaged, enciphered with a key it does not carry).
    explicit JetReader(const QString& path);
    ~JetReader();
    JetReader(const JetReader&) = delete;
    JetReader& operator=(const JetReader&) = delete;

    // "Jet 3", "Jet 4", "ACE"…
    QString formatName() const;
    bool isJet3() const;
    // The user tables (system tables, queries and linked tables left out), in catalog order.
    const QList<Table>& tables() const { return m_tables; }

    // Calls sink for every row of the table, in the order a table scan returns them. Throws
    // Refusal when fewer rows can be read than the table holds (a truncated or damaged file)
    // or a long value cannot be read whole.
    void readRows(const Table& table, const RowSink& sink, const std::function<bool()>& cancelled = {});

    // A Jet date: whole days since 1899-12-30, the fraction the time of day, also for negative
    // values (-1.75 is 1899-12-29 18:00). Invalid for NaN or values outside 100…9999 AD.
    static QDateTime dateFromDays(double days);

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QList<Table> m_tables;
    QString m_path;
};
