/*
 * Builds the settings page that shows the technical journal for one action picked from a combo
 * box. Each combo item carries an action code, and the grid's reader turns that code and the
 * clicked column into rows from the journal. Showing the page resets the choice to the first
 * action and re-reads the grid. A change of action re-reads it as well.
 */
#include "safety/gui/technicalpage.h"

#include "common/operationscope.h"
#include "safety/journal.h"
#include "store/databasesession.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItem>
#include <QVBoxLayout>

namespace {
// Maps the grid's column index to its sort key, so it must stay in the same order as the header
// titles given to the grid below.
const QList<Journal::TechnicalOrder> ColumnOrder{Journal::TechnicalOrder::Date, Journal::TechnicalOrder::User,
                                                 Journal::TechnicalOrder::Path, Journal::TechnicalOrder::Size};
} // namespace

TechnicalPage::TechnicalPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_action(new QComboBox(this))
    , m_grid(new JournalGrid({QStringLiteral("Дата"), QStringLiteral("Пользователь"), QStringLiteral("Путь к базе"),
                              QStringLiteral("Размер базы")},
                             context.prompter, this))
{
    setObjectName(QStringLiteral("technicalPage"));
    m_action->setObjectName(QStringLiteral("action"));
    for (const TechnicalAction& a : Journal::technicalActions())
        m_action->addItem(a.caption, a.code);
    m_grid->setObjectName(QStringLiteral("technicalJournal"));
    m_grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_grid->setColumnWidth(0, 140);
    m_grid->setColumnWidth(1, 110);
    m_grid->setColumnWidth(3, 110);
    m_grid->setReader([this](int column, bool descending) {
        QList<QList<QStandardItem*>> rows;
        // With no session or no action chosen the reader yields no rows, leaving the grid empty
        // rather than failing.
        if (!m_context.session || m_action->currentIndex() < 0)
            return rows;
        // The action code is the data stored with each combo item in the loop above.
        for (const TechnicalRow& r : Journal::technicalRows(m_context.session->db(), m_action->currentData().toInt(),
                                                            ColumnOrder.at(column), descending))
            rows.append({JournalGrid::cell(Journal::displayTime(r.at)), JournalGrid::cell(r.user),
                         JournalGrid::cell(QDir::toNativeSeparators(r.path)),
                         JournalGrid::cell(Journal::groupDigits(r.size), Qt::AlignRight | Qt::AlignVCenter)});
        return rows;
    });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Действие"), this));
    top->addWidget(m_action, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid);

    connect(m_action, &QComboBox::currentIndexChanged, this, &TechnicalPage::actionChosen);
}

void TechnicalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
}

void TechnicalPage::reload()
{
    OperationScope op(QStringLiteral("TechnicalPage::reload"));
    // Setting the index emits currentIndexChanged, which calls actionChosen. When the index is
    // already 0 no signal fires, so the call is made directly and the grid is read exactly once
    // either way.
    if (m_action->currentIndex() != 0)
        m_action->setCurrentIndex(0); // fills through actionChosen
    else
        actionChosen();
}

void TechnicalPage::actionChosen()
{
    OperationScope op(QStringLiteral("TechnicalPage::actionChosen"), m_action->currentText());
    // The rows come from the reader installed in the constructor, which takes the action code from
    // the combo box's current data.
    m_grid->readNewestLast();
}
