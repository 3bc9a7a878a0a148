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
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const QList<Journal::Order> ColumnOrder{Journal::Order::Date, Journal::Order::User, Journal::Order::Computer,
                                        Journal::Order::Event};

QStandardItem* cell(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}
} // namespace

JournalPage::JournalPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_model(new QStandardItemModel(0, 4, this))
    , m_grid(new QTableView(this))
    , m_count(new QLabel(this))
    , m_export(new QPushButton(QStringLiteral("в текстовый файл"), this))
{
    setObjectName(QStringLiteral("journalPage"));
    m_chooseFile = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, Prompter::questionTitle(), proposed,
                                            QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    };
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Дата"), QStringLiteral("Пользователь"), QStringLiteral("Компьютер"), QStringLiteral("Событие")});
    m_grid->setObjectName(QStringLiteral("journal"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    m_grid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_grid->setColumnWidth(0, 140);
    m_grid->setColumnWidth(1, 110);
    m_grid->setColumnWidth(2, 110);
    m_count->setObjectName(QStringLiteral("count"));
    m_export->setObjectName(QStringLiteral("exportText"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_count);
    bottom->addStretch();
    bottom->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(bottom);

    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &JournalPage::titleClicked);
    connect(m_export, &QPushButton::clicked, this, &JournalPage::exportToText);
}

void JournalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
}

void JournalPage::reload()
{
    OperationScope op(QStringLiteral("JournalPage::reload"));
    m_orderColumn = 0;
    m_descending = false;
    fill();
    if (m_model->rowCount() > 0) {
        m_grid->selectRow(m_model->rowCount() - 1);
        m_grid->scrollToBottom();
    }
}

void JournalPage::titleClicked(int column)
{
    OperationScope op(QStringLiteral("JournalPage::titleClicked"), QString::number(column));
    if (column < 0 || column >= ColumnOrder.size())
        return;
    m_descending = column == m_orderColumn && !m_descending;
    m_orderColumn = column;
    fill();
    if (m_model->rowCount() > 0)
        m_grid->selectRow(0);
}

void JournalPage::fill()
{
    m_lines.clear();
    if (m_context.session) {
        try {
            m_lines = Journal::lines(m_context.session->db(), ColumnOrder.at(m_orderColumn), m_descending);
        } catch (const TarvenaError& e) {
            if (m_context.prompter)
                m_context.prompter->error(e.message());
        }
    }
    m_model->removeRows(0, m_model->rowCount());
    for (const JournalLine& l : m_lines)
        m_model->appendRow({cell(Journal::displayTime(l.at)), cell(l.user), cell(l.computer), cell(l.event)});
    m_grid->horizontalHeader()->setSortIndicator(m_orderColumn, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_count->setText(QStringLiteral("Записей - ") + QString::number(m_model->rowCount()));
}

void JournalPage::exportToText()
{
    OperationScope op(QStringLiteral("JournalPage::exportToText"));
    const QString path = m_chooseFile(QStringLiteral("logTarvena.txt"));
    if (path.isEmpty())
        return;
    try {
        Journal::exportText(m_lines, path);
    } catch (const TarvenaError& e) {
        if (m_context.prompter)
            m_context.prompter->error(e.message());
    }
}
