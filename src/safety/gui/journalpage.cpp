/*
 * Builds the journal page of the settings window. The grid's reader fetches journal lines from the
 * session's database in the order of the clicked column. The count label is updated on every
 * filled signal, and the button exports to a text file. The reader keeps its lines in m_lines, so
 * an export writes exactly what the grid last showed, in the same order. Every showing of the page
 * reloads it.
 */
#include "safety/gui/journalpage.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "store/databasesession.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItem>
#include <QVBoxLayout>

namespace {
// Maps grid columns by position to journal orders. The constructor's titles must stay in this
// order, since the reader indexes this list with at().
const QList<Journal::Order> ColumnOrder{Journal::Order::Date, Journal::Order::User, Journal::Order::Computer,
                                        Journal::Order::Event};
} // namespace

JournalPage::JournalPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_grid(new JournalGrid({QStringLiteral("Дата"), QStringLiteral("Пользователь"), QStringLiteral("Компьютер"),
                              QStringLiteral("Событие")},
                             context.prompter, this))
    , m_count(new QLabel(this))
    , m_export(new QPushButton(QStringLiteral("в текстовый файл"), this))
{
    setObjectName(QStringLiteral("journalPage"));
    // The default chooser; setFileChooser can replace it, for example to skip the dialog.
    m_chooseFile = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, Prompter::questionTitle(), proposed,
                                            QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    };
    m_grid->setObjectName(QStringLiteral("journal"));
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 140);
    m_grid->setColumnWidth(1, 110);
    m_grid->setColumnWidth(2, 110);
    m_grid->setReader([this](int column, bool descending) {
        // m_lines is cleared first, so both a missing session and a throwing Journal::lines leave
        // the grid and the export empty.
        m_lines.clear();
        if (m_context.session)
            m_lines = Journal::lines(m_context.session->db(), ColumnOrder.at(column), descending);
        QList<QList<QStandardItem*>> rows;
        for (const JournalLine& l : m_lines)
            rows.append({JournalGrid::cell(Journal::displayTime(l.at)), JournalGrid::cell(l.user),
                         JournalGrid::cell(l.computer), JournalGrid::cell(l.event)});
        return rows;
    });
    m_count->setObjectName(QStringLiteral("count"));
    m_export->setObjectName(QStringLiteral("exportText"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_count);
    bottom->addStretch();
    bottom->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(bottom);

    connect(m_grid, &JournalGrid::filled, this,
            [this] { m_count->setText(QStringLiteral("Записей - ") + QString::number(m_grid->rowCount())); });
    connect(m_export, &QPushButton::clicked, this, &JournalPage::exportToText);
}

void JournalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reads again and resets the order to the first column, ascending.
    reload();
}

void JournalPage::reload()
{
    OperationScope op(QStringLiteral("JournalPage::reload"));
    m_grid->readNewestLast();
}

void JournalPage::exportToText()
{
    OperationScope op(QStringLiteral("JournalPage::exportToText"));
    const QString path = m_chooseFile(QStringLiteral("logTarvena.txt"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        // Exports the lines the grid currently shows; if the last read failed, that list is empty.
        Journal::exportText(m_lines, path);
    } catch (const TarvenaError& e) {
        if (m_context.prompter)
            m_context.prompter->failed(e);
    }
}
