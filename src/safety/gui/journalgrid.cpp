/*
 * A read-only table view whose rows come from a reader the caller supplies. fill asks the reader
 * for rows in the current column and direction, replaces the model's rows, sets the header's sort
 * indicator to match and emits filled. readNewestLast and titleClicked set the order first, then
 * choose which row becomes current.
 */
#include "safety/gui/journalgrid.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"

#include <QHeaderView>
#include <QStandardItemModel>

JournalGrid::JournalGrid(const QStringList& titles, Prompter* prompter, QWidget* parent)
    : QTableView(parent)
    , m_prompter(prompter)
    , m_model(new QStandardItemModel(0, static_cast<int>(titles.size()), this))
{
    m_model->setHorizontalHeaderLabels(titles);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &JournalGrid::titleClicked);
}

QStandardItem* JournalGrid::cell(const QString& text, Qt::Alignment alignment)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    // An empty alignment means none was given, so the item keeps the view's default.
    if (alignment)
        item->setTextAlignment(alignment);
    return item;
}

int JournalGrid::rowCount() const
{
    return m_model->rowCount();
}

void JournalGrid::readNewestLast()
{
    OperationScope op(QStringLiteral("JournalGrid::readNewestLast"), objectName());
    m_orderColumn = 0;
    m_descending = false;
    fill();
    if (m_model->rowCount() > 0) {
        selectRow(m_model->rowCount() - 1);
        scrollToBottom();
    }
}

void JournalGrid::titleClicked(int column)
{
    OperationScope op(QStringLiteral("JournalGrid::titleClicked"), objectName() + u' ' + QString::number(column));
    if (column < 0 || column >= m_model->columnCount())
        return;
    // For example, ordered by column 0 ascending: a click on 0 gives descending, the next click
    // gives ascending again, and a click on column 2 always starts ascending.
    m_descending = column == m_orderColumn && !m_descending;
    m_orderColumn = column;
    fill();
    if (m_model->rowCount() > 0)
        selectRow(0);
}

void JournalGrid::fill()
{
    QList<QList<QStandardItem*>> rows;
    // With no reader set, or a reader that throws a TarvenaError, rows stays empty and the grid is
    // cleared. Any other exception leaves fill before the model changes.
    if (m_read) {
        try {
            rows = m_read(m_orderColumn, m_descending);
        } catch (const TarvenaError& e) {
            if (m_prompter)
                m_prompter->failed(e);
        }
    }
    // The model owns the items once they are appended; removeRows deletes the previous rows'
    // items.
    m_model->removeRows(0, m_model->rowCount());
    for (const QList<QStandardItem*>& row : rows)
        m_model->appendRow(row);
    horizontalHeader()->setSortIndicator(m_orderColumn, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    emit filled();
}
