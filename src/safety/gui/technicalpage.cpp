#include "safety/gui/technicalpage.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "store/databasesession.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const QList<Journal::TechnicalOrder> ColumnOrder{Journal::TechnicalOrder::Date, Journal::TechnicalOrder::User,
                                                 Journal::TechnicalOrder::Path, Journal::TechnicalOrder::Size};

QStandardItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setTextAlignment(alignment);
    return item;
}
} // namespace

TechnicalPage::TechnicalPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_model(new QStandardItemModel(0, 4, this))
    , m_action(new QComboBox(this))
    , m_grid(new QTableView(this))
{
    setObjectName(QStringLiteral("technicalPage"));
    m_action->setObjectName(QStringLiteral("action"));
    for (const TechnicalAction& a : Journal::technicalActions())
        m_action->addItem(a.caption, a.code);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Пользователь"),
                                        QStringLiteral("Путь к базе"), QStringLiteral("Размер базы")});
    m_grid->setObjectName(QStringLiteral("technicalJournal"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    m_grid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_grid->setColumnWidth(0, 140);
    m_grid->setColumnWidth(1, 110);
    m_grid->setColumnWidth(3, 110);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Действие"), this));
    top->addWidget(m_action, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid);

    connect(m_action, &QComboBox::currentIndexChanged, this, &TechnicalPage::actionChosen);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TechnicalPage::titleClicked);
}

void TechnicalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
}

void TechnicalPage::reload()
{
    OperationScope op(QStringLiteral("TechnicalPage::reload"));
    if (m_action->currentIndex() != 0)
        m_action->setCurrentIndex(0); // fills through actionChosen
    else
        actionChosen();
}

void TechnicalPage::actionChosen()
{
    OperationScope op(QStringLiteral("TechnicalPage::actionChosen"), m_action->currentText());
    m_orderColumn = 0;
    m_descending = false;
    fill();
    if (m_model->rowCount() > 0) {
        m_grid->selectRow(m_model->rowCount() - 1);
        m_grid->scrollToBottom();
    }
}

void TechnicalPage::titleClicked(int column)
{
    OperationScope op(QStringLiteral("TechnicalPage::titleClicked"), QString::number(column));
    if (column < 0 || column >= ColumnOrder.size())
        return;
    m_descending = column == m_orderColumn && !m_descending;
    m_orderColumn = column;
    fill();
    if (m_model->rowCount() > 0)
        m_grid->selectRow(0);
}

void TechnicalPage::fill()
{
    std::vector<TechnicalRow> rows;
    if (m_context.session && m_action->currentIndex() >= 0) {
        try {
            rows = Journal::technicalRows(m_context.session->db(), m_action->currentData().toInt(),
                                          ColumnOrder.at(m_orderColumn), m_descending);
        } catch (const TarvenaError& e) {
            if (m_context.prompter)
                m_context.prompter->error(e.message());
        }
    }
    m_model->removeRows(0, m_model->rowCount());
    for (const TechnicalRow& r : rows)
        m_model->appendRow({cell(Journal::displayTime(r.at)), cell(r.user), cell(QDir::toNativeSeparators(r.path)),
                            cell(Journal::groupDigits(r.size), Qt::AlignRight | Qt::AlignVCenter)});
    m_grid->horizontalHeader()->setSortIndicator(m_orderColumn, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
