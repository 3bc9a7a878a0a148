#pragma once

#include <QList>
#include <QTableView>
#include <functional>

class Prompter;
class QStandardItem;
class QStandardItemModel;

// The grid of a journal page: read-only rows, one row selected at a time, read again in the
// order of a column whenever its title is clicked (a second click on the same title reverses).
// A fresh read orders by the first column and makes the newest (last) row current; a new order
// makes the first row current.
class JournalGrid : public QTableView {
    Q_OBJECT
public:
    // Reads the rows in the order of a column (by position), descending or not. A TarvenaError it
    // throws is shown through the prompter and leaves the grid empty.
    using Reader = std::function<QList<QList<QStandardItem*>>(int column, bool descending)>;

    JournalGrid(const QStringList& titles, Prompter* prompter, QWidget* parent = nullptr);
    void setReader(Reader reader) { m_read = std::move(reader); }

    void readNewestLast();
    int rowCount() const;

    // A read-only cell; without an alignment the view's own (left) applies.
    static QStandardItem* cell(const QString& text, Qt::Alignment alignment = {});

signals:
    void filled();

private:
    void titleClicked(int column);
    void fill();

    Prompter* m_prompter;
    Reader m_read;
    QStandardItemModel* m_model;
    int m_orderColumn = 0;
    bool m_descending = false;
};
