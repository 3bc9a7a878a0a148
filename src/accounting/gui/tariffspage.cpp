/*
 * A settings page that shows every tariff and the channels it includes, with the channel list
 * below it, and runs the tariff commands. Ticks in the tariff table and edits in the channel table
 * are written to the database as soon as they change. A failed write puts back the previous value.
 * The tariff commands go through run(), which refills the tariff table, selects a tariff and emits
 * tariffsChanged() after a command that finished. m_filling is set while code changes the models
 * itself, so those changes are not stored again. With no session the buttons are disabled and the
 * tables stay empty.
 */
#include "accounting/gui/tariffspage.h"

#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "store/databasesession.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The tariff table has six fixed columns followed by one tick column per channel. Channel n sits
// in column 6 + n − 1, so channel 3 is column 8.
constexpr int ChannelColumn = 6; // first channel column of the tariff list
constexpr int KeyRole = Qt::UserRole + 1;

// These are the column indices of the channel table, in the order fillChannels() appends the
// cells.
enum ChannelListColumn { ChannelNumber, ChannelName, ChannelFrequency, ChannelNote };

const QString ImportHint = QStringLiteral("В старых версиях программы тарифы хранились в файле, сейчас хранятся в базе, "
                                          "для импорта вариантов из файла в базу и нужна эта кнопка");

QStandardItem* readOnly(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Uses up to twelve significant digits and a decimal comma, so 101.5 is shown as "101,5". A
// missing frequency gives an empty cell.
QString frequencyText(const std::optional<double>& f)
{
    return f ? QString::number(*f, 'g', 12).replace(u'.', u',') : QString();
}
} // namespace

TariffsPage::TariffsPage(DatabaseSession* session, Prompter& prompter, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_prompter(prompter)
    , m_tariffs(new QStandardItemModel(this))
    , m_channels(new QStandardItemModel(this))
    , m_tariffView(new QTableView(this))
    , m_channelView(new QTableView(this))
{
    setObjectName(QStringLiteral("tariffsPage"));
    m_tariffView->setObjectName(QStringLiteral("tariffs"));
    m_tariffView->setModel(m_tariffs);
    m_tariffView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tariffView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The pop-up menu comes from showMenu(), which copies the command buttons.
    m_tariffView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tariffView->verticalHeader()->hide();
    m_channelView->setObjectName(QStringLiteral("channels"));
    m_channelView->setModel(m_channels);
    m_channelView->verticalHeader()->hide();
    m_channelView->horizontalHeader()->setStretchLastSection(true);

    struct Command {
        const char* objectName;
        QString caption;
        void (TariffsPage::*slot)();
    };
    // Import must stay last, because the code below styles m_commands.last() as the import button.
    const Command commands[] = {
        {"addTariff", QStringLiteral("Добавить тариф"), &TariffsPage::addTariff},
        {"changeTariff", QStringLiteral("Изменить тариф"), &TariffsPage::changeTariff},
        {"removeTariff", QStringLiteral("Удалить тариф"), &TariffsPage::removeTariff},
        {"raiseTariff", QStringLiteral("Повысить тариф"), &TariffsPage::raiseTariff},
        {"removeRaise", QStringLiteral("Удалить повышение тарифа"), &TariffsPage::removeRaise},
        {"importOld", QStringLiteral("Импорт старых вариантов"), &TariffsPage::importOld},
    };
    auto* buttons = new QHBoxLayout;
    for (const Command& c : commands) {
        auto* b = new QPushButton(c.caption, this);
        b->setObjectName(QString::fromLatin1(c.objectName));
        // The context menu uses the same buttons, so each command has a single entry point.
        connect(b, &QPushButton::clicked, this, c.slot);
        buttons->addWidget(b);
        m_commands << b;
    }
    QWidget* import = m_commands.last();
    import->setStyleSheet(QStringLiteral("color: red"));
    import->setToolTip(ImportHint);
    buttons->addStretch();

    auto* channelBox = new QGroupBox(QStringLiteral("Список каналов"), this);
    auto* channelLayout = new QVBoxLayout(channelBox);
    channelLayout->addWidget(m_channelView);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_tariffView);
    split->addWidget(channelBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(split);

    connect(m_tariffs, &QStandardItemModel::itemChanged, this, &TariffsPage::tariffItemChanged);
    connect(m_channels, &QStandardItemModel::itemChanged, this, &TariffsPage::channelItemChanged);
    connect(m_tariffView, &QWidget::customContextMenuRequested, this, &TariffsPage::showMenu);
    load();
}

void TariffsPage::setSession(DatabaseSession* session)
{
    m_session = session;
    load();
}

void TariffsPage::load()
{
    // Commands are disabled while no database is open. Each one also checks m_session itself,
    // because the menu and direct calls bypass the buttons.
    for (QWidget* w : m_commands)
        w->setEnabled(m_session != nullptr);
    try {
        fillTariffs();
        // When fillTariffs() throws, fillChannels() is skipped and the error is reported once.
        fillChannels();
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
}

void TariffsPage::fillTariffs()
{
    // The previous flag is saved and restored, not reset to false, so a fill started inside
    // another guarded section leaves that guard in place.
    const bool wasFilling = std::exchange(m_filling, true);
    m_tariffs->clear();
    QStringList captions{QStringLiteral("Номер тарифа"), QStringLiteral("Абонентская плата"), QStringLiteral("Название"),
                         QStringLiteral("Месяц повышения"), QStringLiteral("Год повышения"),
                         QStringLiteral("Аб. плата после повышения")};
    if (m_session) {
        captions << Tariffs::channelTitles(m_session->db());
    } else {
        // With no database the channel columns are titled by number only and no rows follow. The
        // headers then still match the channel count.
        for (int n = 1; n <= TariffRow::ChannelCount; ++n)
            captions << QString::number(n);
    }
    m_tariffs->setColumnCount(int(captions.size()));
    m_tariffs->setHorizontalHeaderLabels(captions);
    if (m_session) {
        for (const TariffRow& r : Tariffs::list(m_session->db())) {
            QList<QStandardItem*> row;
            QStandardItem* number = readOnly(QString::number(r.number));
            number->setData(r.key, KeyRole);
            // Qt::UserRole holds the tariff number, which select() uses. KeyRole holds the key
            // that the commands and tick writes need.
            number->setData(r.number, Qt::UserRole);
            row << number << readOnly(r.fee.toDisplay()) << readOnly(r.name) << readOnly(r.riseMonth)
                << readOnly(r.riseYear == 0 ? QString() : QString::number(r.riseYear))
                << readOnly(r.feeAfterRise ? r.feeAfterRise->toDisplay() : QString());
            // One tick cell is added per channel flag, in channel order, which matches the channel
            // columns of the header.
            for (bool included : r.channels) {
                auto* tick = new QStandardItem;
                tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                tick->setCheckState(included ? Qt::Checked : Qt::Unchecked);
                row << tick;
            }
            m_tariffs->appendRow(row);
        }
    }
    m_filling = wasFilling;
    m_tariffView->resizeColumnsToContents();
}

void TariffsPage::fillChannels()
{
    const bool wasFilling = std::exchange(m_filling, true);
    m_channels->clear();
    m_channels->setHorizontalHeaderLabels({QStringLiteral("Номер канала"), QStringLiteral("Название"),
                                           QStringLiteral("Частота"), QStringLiteral("Примечание")});
    if (m_session) {
        for (const ChannelRow& c : Tariffs::channels(m_session->db())) {
            QStandardItem* number = readOnly(QString::number(c.number));
            number->setData(c.key, KeyRole);
            m_channels->appendRow({number, new QStandardItem(c.name), new QStandardItem(frequencyText(c.frequency)),
                                   new QStandardItem(c.note)});
        }
    }
    m_filling = wasFilling;
    m_channelView->resizeColumnsToContents();
}

void TariffsPage::tariffItemChanged(QStandardItem* item)
{
    // Changes made during a fill are skipped, and so are changes to the six fixed columns. Only
    // tick columns are written to the database.
    if (m_filling || !m_session || item->column() < ChannelColumn)
        return;
    const qint64 key = m_tariffs->item(item->row(), 0)->data(KeyRole).toLongLong();
    // For example, a tick in column 7 is channel 2.
    const int channel = item->column() - ChannelColumn + 1;
    const bool included = item->checkState() == Qt::Checked;
    try {
        Tariffs::setChannel(*m_session, key, channel, included);
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        // The model is in the middle of announcing this very change: put the tick back now and
        // reread the list once the announcement is over.
        const bool wasFilling = std::exchange(m_filling, true);
        // The tick is put back under m_filling, so this change does not call setChannel again.
        item->setCheckState(included ? Qt::Unchecked : Qt::Checked);
        m_filling = wasFilling;
        QTimer::singleShot(0, this, [this] { load(); });
    }
}

void TariffsPage::channelItemChanged(QStandardItem* item)
{
    if (m_filling || !m_session)
        return;
    // The key comes from the number cell of the same row, whichever cell was edited.
    const QStandardItem* numberItem = m_channels->item(item->row(), ChannelNumber);
    const qint64 key = numberItem->data(KeyRole).toLongLong();
    const QString text = item->text();
    try {
        switch (item->column()) {
        case ChannelName: {
            // Surrounding spaces are removed from names only. The frequency and note are stored as
            // typed.
            Tariffs::setChannelName(*m_session, key, text.trimmed());
            // The tariff list names its channel columns after the channels.
            const int channel = numberItem->text().toInt();
            if (channel >= 1 && channel <= TariffRow::ChannelCount)
                m_tariffs->setHeaderData(ChannelColumn + channel - 1, Qt::Horizontal,
                                         Tariffs::channelTitles(m_session->db()).at(channel - 1));
            break;
        }
        case ChannelFrequency:
            Tariffs::setChannelFrequency(*m_session, key, text);
            break;
        case ChannelNote:
            Tariffs::setChannelNote(*m_session, key, text);
            break;
        default:
            // Edits to the number column are not stored.
            return;
        }
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        // Show again what is stored; the model is still announcing the change, so the row
        // stays where it is.
        QString stored;
        try {
            // The value is read back from the database. If the channel or the list is missing,
            // stored stays empty.
            for (const ChannelRow& c : Tariffs::channels(m_session->db())) {
                if (c.key == key)
                    stored = item->column() == ChannelName        ? c.name
                             : item->column() == ChannelFrequency ? frequencyText(c.frequency)
                                                                  : c.note;
            }
        } catch (const TarvenaError&) {
            // The list cannot be read now; an empty cell is the honest thing to show.
        }
        const bool wasFilling = std::exchange(m_filling, true);
        // Writing the text under m_filling keeps this change from reaching the database again.
        item->setText(stored);
        m_filling = wasFilling;
    }
}

void TariffsPage::showMenu(const QPoint& at)
{
    if (!m_session)
        return;
    QMenu menu(this);
    // Each action calls click() on its button, so a menu entry runs exactly what the button runs.
    // The menu is in the same order as the buttons.
    for (QWidget* w : m_commands) {
        auto* button = qobject_cast<QPushButton*>(w);
        QAction* action = menu.addAction(button->text());
        connect(action, &QAction::triggered, button, &QPushButton::click);
    }
    // exec() blocks until the menu closes. The menu and its actions are destroyed when this method
    // returns.
    menu.exec(m_tariffView->viewport()->mapToGlobal(at));
}

template <typename Command>
bool TariffsPage::run(Command command, int reselect)
{
    if (!m_session)
        return false;
    try {
        // Only a finished command refills the tariff table. A cancelled one leaves the table and
        // the selection as they were. The channel list is not read again, because the tariff
        // commands in use here do not change it.
        if (command() == Tariffs::Outcome::Done) {
            fillTariffs();
            select(reselect);
            emit tariffsChanged();
            return true;
        }
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        // After a failure the whole page is read again, because the command may have stored part
        // of its work before it threw.
        load();
    }
    return false;
}

template <typename Command>
void TariffsPage::onSelected(Command command)
{
    // The current index is used rather than the selection. Its row gives the number and the key
    // from the first column.
    const QModelIndex current = m_tariffView->currentIndex();
    if (!m_session || !current.isValid())
        return;
    const QStandardItem* first = m_tariffs->item(current.row(), 0);
    const int number = first->data(Qt::UserRole).toInt();
    const qint64 key = first->data(KeyRole).toLongLong();
    // The tariff is selected again by its number after the refill, because the row it ends up in
    // may change.
    run([&] { return command(number, key); }, number);
}

void TariffsPage::addTariff()
{
    // -1 is passed as the number to select again. The new row is then chosen below from the keys.
    if (!run([this] { return Tariffs::add(*m_session, m_prompter); }, -1))
        return;
    // The new tariff is the row made last.
    int newest = -1;
    // The largest key wins, and only keys above 0 count. An empty table leaves the selection
    // alone.
    qint64 newestKey = 0;
    for (int r = 0; r < m_tariffs->rowCount(); ++r) {
        const qint64 key = m_tariffs->item(r, 0)->data(KeyRole).toLongLong();
        if (key > newestKey) {
            newestKey = key;
            newest = r;
        }
    }
    if (newest >= 0)
        m_tariffView->selectRow(newest);
}

void TariffsPage::changeTariff()
{
    onSelected([this](int number, qint64 key) { return Tariffs::change(*m_session, m_prompter, number, key); });
}

void TariffsPage::removeTariff()
{
    onSelected([this](int number, qint64 key) { return Tariffs::remove(*m_session, m_prompter, number, key); });
}

void TariffsPage::raiseTariff()
{
    onSelected([this](int number, qint64 key) { return Tariffs::raise(*m_session, m_prompter, number, key); });
}

void TariffsPage::removeRaise()
{
    onSelected([this](int number, qint64 key) { return Tariffs::removeRaise(*m_session, m_prompter, number, key); });
}

void TariffsPage::importOld()
{
    // Like addTariff, -1 is passed as the number to select again.
    run([this] { return Tariffs::importOld(*m_session, m_prompter); }, -1);
}

void TariffsPage::select(int number)
{
    // The first row with the given number is selected. When no row matches, the selection is left
    // as it is.
    for (int r = 0; r < m_tariffs->rowCount(); ++r) {
        if (m_tariffs->item(r, 0)->data(Qt::UserRole).toInt() == number) {
            m_tariffView->selectRow(r);
            return;
        }
    }
}
