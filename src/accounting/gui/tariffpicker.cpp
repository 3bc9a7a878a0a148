/*
 * A modal dialog that lists every tariff with its number, fee and name, and returns the number of
 * the row the user activates. The tariff list is read once into m_rows. Each later step (reading
 * it again, adding, changing or sorting) rebuilds the table from m_rows through fill(). fill()
 * finds rows again by database key, so the selection survives a rebuild. Each row keeps two values
 * in its number cell: the key, used to find the selection again, and the tariff number, which is
 * what the dialog hands back.
 */
#include "accounting/gui/tariffpicker.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "store/databasesession.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// KeyRole holds the database key, which stays the same while the table is rebuilt. NumberRole
// holds the tariff number that pick() returns.
constexpr int KeyRole = Qt::UserRole + 1;
constexpr int NumberRole = Qt::UserRole + 2;

// Makes a label with a single link, so a click or keyboard activation sends linkActivated. The
// caption is HTML-escaped so that its text can never be read as markup.
QLabel* commandLabel(const QString& caption, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<a href=\"run\">%1</a>").arg(caption.toHtmlEscaped()), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

// Table cells can be selected but not edited.
QStandardItem* cell(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}
} // namespace

TariffPicker::TariffPicker(DatabaseSession& session, Prompter& prompter, int current, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_prompter(prompter)
    , m_model(new QStandardItemModel(this))
    , m_view(new QTableView(this))
    , m_add(commandLabel(QStringLiteral("Добавить тариф"), "addTariff", this))
    , m_change(commandLabel(QStringLiteral("Изменить  тариф"), "changeTariff", this))
{
    setObjectName(QStringLiteral("tariffPicker"));
    // The caption tells what to do: the picker has no button to choose with.
    setWindowTitle(QStringLiteral("Сделайте двойной щелчок по тарифу"));
    m_view->setObjectName(QStringLiteral("tariffs"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setSectionsClickable(true);

    auto* commands = new QHBoxLayout;
    commands->addWidget(m_add);
    commands->addWidget(m_change);
    commands->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(commands);
    layout->addWidget(m_view);

    // activated comes from a double click and from Enter alike.
    connect(m_view, &QAbstractItemView::activated, this, &TariffPicker::choose);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &TariffPicker::orderBy);
    connect(m_add, &QLabel::linkActivated, this, [this] { addTariff(); });
    connect(m_change, &QLabel::linkActivated, this, [this] { changeTariff(); });

    // Passing 0 selects nothing, because 0 is the same value selectedKey() uses for "no
    // selection". The tariff given by the caller is found afterwards by its number, not its key.
    reload(0);
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->item(r, NumberColumn)->data(NumberRole).toInt() == current) {
            m_view->selectRow(r);
            break;
        }
    }
    resize(480, 360);
}

// m_chosen is set only in choose() before accept(). Any other way of closing the dialog leaves it
// empty, and pick() returns nullopt.
std::optional<int> TariffPicker::pick(DatabaseSession& session, Prompter& prompter, QWidget* parent, int current)
{
    TariffPicker picker(session, prompter, current, parent);
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    return picker.chosen();
}

void TariffPicker::addTariff()
{
    // The tariff numbers are noted before the add, so the new tariff can be found afterwards as
    // the one number that was not there before.
    QSet<int> before;
    for (const TariffRow& r : std::as_const(m_rows))
        before.insert(r.number);
    try {
        if (Tariffs::add(m_session, m_prompter) != Tariffs::Outcome::Done)
            return;
        // The list is read again only after an add that finished. A cancelled add returns early
        // and leaves the table as it was.
        m_rows = Tariffs::list(m_session.db());
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        return;
    }
    // added stays 0 when no new number appears, so nothing is selected. When more than one new
    // number appears, the last such row in list order wins.
    qint64 added = 0;
    for (const TariffRow& r : std::as_const(m_rows))
        if (!before.contains(r.number))
            added = r.key;
    fill(added);
}

void TariffPicker::changeTariff()
{
    // The tariff number is looked up in m_rows by key, because the selection only records the key.
    const qint64 key = selectedKey();
    if (key == 0)
        return;
    const auto row = std::find_if(m_rows.cbegin(), m_rows.cend(), [key](const TariffRow& r) { return r.key == key; });
    if (row == m_rows.cend())
        return;
    try {
        if (Tariffs::change(m_session, m_prompter, row->number, key) != Tariffs::Outcome::Done)
            return;
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        return;
    }
    // The list is read again because the change may have altered the fee, the name or the number.
    // The same key is then selected again.
    reload(key);
}

void TariffPicker::orderBy(int column)
{
    // Only the three known columns can be sorted; any other index is ignored.
    if (column < NumberColumn || column > NameColumn)
        return;
    // A second click on the same column reverses the order, and a click on a new column always
    // starts ascending. For example, clicking fee three times gives ascending, then descending,
    // then ascending.
    m_descending = column == m_orderColumn && !m_descending;
    m_orderColumn = column;
    m_view->horizontalHeader()->setSortIndicatorShown(true);
    m_view->horizontalHeader()->setSortIndicator(column, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    fill(selectedKey());
}

void TariffPicker::reload(qint64 selectKey)
{
    try {
        m_rows = Tariffs::list(m_session.db());
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        // When the list cannot be read, the table is left empty rather than showing stale rows.
        m_rows.clear();
    }
    fill(selectKey);
}

void TariffPicker::fill(qint64 selectKey)
{
    // The sort works on a copy, so m_rows keeps the database order. While m_orderColumn is -1 the
    // table shows that order as it is.
    QList<TariffRow> rows = m_rows;
    if (m_orderColumn >= 0) {
        const int column = m_orderColumn;
        const auto less = [column](const TariffRow& a, const TariffRow& b) {
            switch (column) {
            case FeeColumn:
                return a.fee < b.fee;
            case NameColumn:
                return a.name < b.name;
            default:
                return a.number < b.number;
            }
        };
        // Descending order swaps the arguments of the comparator instead of reversing the list.
        // With a stable sort, tariffs that compare equal therefore keep their database order in
        // both directions.
        if (m_descending)
            std::stable_sort(rows.begin(), rows.end(), [&less](const TariffRow& a, const TariffRow& b) { return less(b, a); });
        else
            std::stable_sort(rows.begin(), rows.end(), less);
    }
    // clear() also removes the headers and the selection, so both are set again below.
    m_model->clear();
    m_model->setHorizontalHeaderLabels({QStringLiteral("Номер тарифа"), QStringLiteral("Абонентская плата"),
                                        QStringLiteral("Название")});
    int selectRow = -1;
    for (const TariffRow& r : std::as_const(rows)) {
        QStandardItem* number = cell(QString::number(r.number));
        number->setData(r.key, KeyRole);
        number->setData(r.number, NumberRole);
        // rowCount() before appendRow is the index the row is about to get.
        if (r.key == selectKey)
            selectRow = m_model->rowCount();
        m_model->appendRow({number, cell(r.fee.toDisplay()), cell(r.name)});
    }
    m_view->resizeColumnsToContents();
    if (selectRow >= 0)
        m_view->selectRow(selectRow);
}

void TariffPicker::choose(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The number is read from the number column of the activated row, so activating the fee or
    // name cell gives the same result.
    m_chosen = m_model->item(index.row(), NumberColumn)->data(NumberRole).toInt();
    accept();
}

qint64 TariffPicker::selectedKey() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows(NumberColumn);
    // Returns 0 when nothing is selected, and callers treat 0 as "no tariff".
    return rows.isEmpty() ? 0 : m_model->itemFromIndex(rows.first())->data(KeyRole).toLongLong();
}
