/*
 * Shows the disconnection periods of one client in a small always-on-top tool window and lets the
 * user add, reconnect, change or delete them, or disconnect and reconnect the client today.
 * setSession and setClient choose what reload reads into m_periods and the grid model, one row per
 * period in the same order. Each edit command passes mayChange, then goes through edit, which
 * reopens the date dialog until the store succeeds. After that, stored rereads the list and emits
 * periodsChanged. The two check boxes form a shared filter for the client list: they are saved to
 * the ini file and announced through connectedFilterChanged.
 */
#include "connection/gui/periodswindow.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/rights.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/settingkeys.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

namespace {

// Background of the rows whose period is in force on the session's current day.
const QColor InForceColour(255, 215, 200);

// The range is set before the value, so the initial date is held against the final bounds of
// firstDay to openEnd.
QDateEdit* dateField(const QDate& value, QWidget* parent)
{
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setMinimumDate(Periods::firstDay());
    edit->setMaximumDate(Periods::openEnd());
    edit->setDate(value);
    return edit;
}

} // namespace

// The buttons' enabled state is settled at the end by applyEnabled, from the viewOnly flag and the
// session in the context.
PeriodsWindow::PeriodsWindow(const Context& context, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_context(context)
{
    setWindowTitle(QStringLiteral("Периоды отключения"));
    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Дата отключения"), QStringLiteral("Дата подключения")});
    m_grid = new QTableView(this);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    m_disconnect = new QPushButton(QStringLiteral("Отключить"), this);
    m_reconnect = new QPushButton(QStringLiteral("Подключить"), this);
    m_change = new QPushButton(QStringLiteral("Изменить запись"), this);
    m_delete = new QPushButton(QStringLiteral("Удалить запись"), this);
    m_onlyDisconnected = new QCheckBox(QStringLiteral("Показать только отключенных"), this);
    m_onlyConnected = new QCheckBox(QStringLiteral("Показать только подключенных"), this);

    connect(m_disconnect, &QPushButton::clicked, this, &PeriodsWindow::addPeriod);
    connect(m_reconnect, &QPushButton::clicked, this, &PeriodsWindow::reconnectPeriod);
    connect(m_change, &QPushButton::clicked, this, &PeriodsWindow::changeSelected);
    connect(m_delete, &QPushButton::clicked, this, &PeriodsWindow::deleteSelected);
    // Both boxes share one handler, which is told which box changed so it can untick the other.
    connect(m_onlyDisconnected, &QCheckBox::toggled, this, [this](bool on) { boxToggled(m_onlyDisconnected, on); });
    connect(m_onlyConnected, &QCheckBox::toggled, this, [this](bool on) { boxToggled(m_onlyConnected, on); });

    auto* buttons = new QGridLayout;
    buttons->addWidget(m_disconnect, 0, 0);
    buttons->addWidget(m_reconnect, 0, 1);
    buttons->addWidget(m_change, 1, 0);
    buttons->addWidget(m_delete, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    layout->addWidget(m_onlyDisconnected);
    layout->addWidget(m_onlyConnected);
    resize(320, 360);
    applyEnabled();
}

// The client is reset to 0, so reload leaves the grid empty until setClient names a client of the
// new session.
void PeriodsWindow::setSession(DatabaseSession* session)
{
    m_context.session = session;
    m_client = 0;
    reload();
    applyEnabled();
}

void PeriodsWindow::setClient(int client)
{
    m_client = client;
    // A hidden window reads nothing while the user moves through the list; showing rereads.
    if (isVisible())
        reload();
}

void PeriodsWindow::setViewOnly(bool viewOnly)
{
    m_context.viewOnly = viewOnly;
    applyEnabled();
}

void PeriodsWindow::applyEnabled()
{
    // A missing session does not disable the buttons here; mayChange still refuses every command
    // without a session.
    const bool editing = !m_context.viewOnly && !(m_context.session && m_context.session->isReadOnly());
    for (QPushButton* b : {m_disconnect, m_reconnect, m_change, m_delete})
        b->setEnabled(editing);
}

// boxToggled keeps at most one box ticked, so the order of these checks does not change the
// result.
ClientFilter::Connected PeriodsWindow::connectedFilter() const
{
    if (m_onlyDisconnected->isChecked())
        return ClientFilter::Connected::OnlyDisconnected;
    if (m_onlyConnected->isChecked())
        return ClientFilter::Connected::OnlyConnected;
    return ClientFilter::Connected::All;
}

void PeriodsWindow::setConnectedFilter(ClientFilter::Connected filter)
{
    // Blocking both boxes keeps a filter set from outside from running boxToggled, so it is
    // neither saved nor re-emitted.
    const QSignalBlocker a(m_onlyDisconnected);
    const QSignalBlocker b(m_onlyConnected);
    m_onlyDisconnected->setChecked(filter == ClientFilter::Connected::OnlyDisconnected);
    m_onlyConnected->setChecked(filter == ClientFilter::Connected::OnlyConnected);
}

// The unrestricted filter gives an empty status text.
QString PeriodsWindow::statusText(ClientFilter::Connected filter)
{
    switch (filter) {
    case ClientFilter::Connected::OnlyDisconnected: return QStringLiteral("Просмотр отключенных клиентов");
    case ClientFilter::Connected::OnlyConnected: return QStringLiteral("Просмотр подключенных клиентов");
    case ClientFilter::Connected::All: break;
    }
    return {};
}

void PeriodsWindow::boxToggled(QCheckBox* box, bool on)
{
    // The two restrictions exclude each other.
    if (on) {
        QCheckBox* other = box == m_onlyDisconnected ? m_onlyConnected : m_onlyDisconnected;
        // Blocked so that unticking the other box does not re-enter boxToggled; only one save and
        // one signal follow, with the final state.
        const QSignalBlocker block(other);
        other->setChecked(false);
    }
    saveFilter();
    const ClientFilter::Connected filter = connectedFilter();
    emit connectedFilterChanged(filter, statusText(filter));
}

void PeriodsWindow::saveFilter()
{
    // Without a program folder the filter is not persisted.
    if (m_context.programFolder.isEmpty())
        return;
    IniFile ini(m_context.programFolder + QStringLiteral("Tarvena.ini"));
    ini.writeBool(Keys::FilterSection, QStringLiteral("checkbox1"), m_onlyDisconnected->isChecked());
    ini.writeBool(Keys::FilterSection, QStringLiteral("checkbox2"), m_onlyConnected->isChecked());
}

void PeriodsWindow::reload()
{
    m_periods.clear();
    // The current row is taken before removeRows clears it, so the same position can be selected
    // again after the reread.
    const int keepRow = m_grid->currentIndex().row();
    m_model->removeRows(0, m_model->rowCount());
    // m_periods is already empty here, so selected gives null when there is no session or no
    // client.
    if (!m_context.session || m_client <= 0)
        return;
    try {
        // On a read error the grid stays empty and the error is reported through the prompter, if
        // there is one.
        m_periods = Periods::list(m_context.session->db(), m_client);
    } catch (const TarvenaError& e) {
        if (m_context.prompter)
            m_context.prompter->failed(e);
        return;
    }
    const QDate today = m_context.session->clock().today();
    for (const DisconnectionPeriod& p : m_periods) {
        QList<QStandardItem*> row{new QStandardItem(Periods::displayDate(p.from)),
                                  new QStandardItem(Periods::displayDate(p.to))};
        for (QStandardItem* item : row) {
            // The period key is stored in both cells of the row.
            item->setData(p.key, Qt::UserRole);
            if (p.inForce(today))
                item->setBackground(InForceColour);
        }
        m_model->appendRow(row);
    }
    // The kept row is clamped to the new list: row 5 with 3 periods selects row 2; no current row
    // (-1) selects row 0.
    if (!m_periods.empty())
        m_grid->selectRow(std::clamp(keepRow, 0, int(m_periods.size()) - 1));
}

const DisconnectionPeriod* PeriodsWindow::selected() const
{
    // Grid rows map straight onto m_periods, because reload appends them in the same order.
    const int row = m_grid->currentIndex().row();
    if (row < 0 || row >= int(m_periods.size()))
        return nullptr;
    return &m_periods[std::size_t(row)];
}

bool PeriodsWindow::mayChange()
{
    if (!m_context.session || !m_context.prompter)
        return false;
    // A non-empty string from Rights::check is the denial text, shown to the user instead of
    // running the command.
    const QString denial = Rights::check(*m_context.session, Denial::DisconnectClients);
    if (!denial.isEmpty()) {
        m_context.prompter->inform(denial);
        return false;
    }
    return true;
}

void PeriodsWindow::stored()
{
    // Reread only when shown, as in setClient; the signal goes out in either case.
    if (isVisible())
        reload();
    emit periodsChanged(m_client);
}

void PeriodsWindow::edit(EditMode mode, const QDate& from, const QDate& to, DateField focus,
                         const std::function<void(const QDate&, const QDate&)>& store)
{
    // An installed m_editor takes the place of the dialog and gets the same arguments.
    std::optional<std::pair<QDate, QDate>> dates =
        m_editor ? m_editor(mode, from, to) : showDialog(mode, from, to, focus);
    // The loop ends on success, on a non-Refusal error (after a reread), or when the editor
    // returns no dates (the dialog was cancelled).
    while (dates) {
        try {
            store(dates->first, dates->second);
            stored();
            return;
        } catch (const Refusal& e) {
            // The dialog stays open with what was entered, for the user to correct.
            m_context.prompter->failed(e);
        } catch (const TarvenaError& e) {
            m_context.prompter->failed(e);
            reload();
            return;
        }
        // The next round opens with the dates just refused, not the original ones.
        dates = m_editor ? m_editor(mode, dates->first, dates->second)
                         : showDialog(mode, dates->first, dates->second, focus);
    }
}

void PeriodsWindow::addPeriod()
{
    if (!mayChange() || m_client <= 0)
        return;
    // The client is captured by value, so the store writes to the client the command started for,
    // even if m_client changes meanwhile.
    const int client = m_client;
    // A new period starts today and by default stays open to Periods::openEnd.
    edit(EditMode::Add, m_context.session->clock().today(), Periods::openEnd(), DateField::Disconnection,
         [this, client](const QDate& from, const QDate& to) { Periods::add(*m_context.session, client, from, to); });
}

void PeriodsWindow::reconnectPeriod()
{
    if (!mayChange() || m_client <= 0)
        return;
    const int client = m_client;
    DisconnectionPeriod period;
    try {
        // The period to reconnect is looked up for today; a lookup error stops the command before
        // any dialog opens.
        period = Periods::reconnectable(m_context.session->db(), client, m_context.session->clock().today());
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
        return;
    }
    // The user is here to enter the reconnection day.
    changePeriod(period, DateField::Reconnection);
}

void PeriodsWindow::changeSelected()
{
    if (!mayChange())
        return;
    const DisconnectionPeriod* period = selected();
    if (!period)
        return;
    changePeriod(*period, DateField::Disconnection);
}

void PeriodsWindow::changePeriod(const DisconnectionPeriod& period, DateField focus)
{
    const int client = m_client;
    // Only the key and client are captured, not the period reference, which a reload may
    // invalidate.
    const qint64 key = period.key;
    edit(EditMode::Change, period.from, period.to, focus, [this, client, key](const QDate& from, const QDate& to) {
        Periods::change(*m_context.session, client, key, from, to);
    });
}

void PeriodsWindow::deleteSelected()
{
    if (!mayChange())
        return;
    const DisconnectionPeriod* period = selected();
    if (!period)
        return;
    try {
        // Deletes at once without asking; on failure the grid is reread to match the database.
        Periods::remove(*m_context.session, m_client, period->key);
        stored();
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
        reload();
    }
}

// Returns true only when the disconnection was stored; denials, a missing client and errors give
// false.
bool PeriodsWindow::disconnectToday()
{
    if (!mayChange() || m_client <= 0)
        return false;
    try {
        // Without a progress object the command runs against Progress::none.
        Progress& progress = m_context.progress ? *m_context.progress : Progress::none();
        Periods::disconnect(*m_context.session, progress, m_client, m_context.session->clock().today());
        stored();
        return true;
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
        reload();
        return false;
    }
}

bool PeriodsWindow::reconnectToday()
{
    if (!mayChange() || m_client <= 0)
        return false;
    try {
        Progress& progress = m_context.progress ? *m_context.progress : Progress::none();
        // stored runs even when the reconnection reports it was not done; the return value tells
        // the caller which case occurred.
        const bool done = Periods::reconnectToday(*m_context.session, *m_context.prompter, progress, m_client).done;
        stored();
        return done;
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
        reload();
        return false;
    }
}

void PeriodsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The periods table is ensured only for a writable session; a failure is reported, and the
    // list is still read.
    if (m_context.session && m_context.prompter && !m_context.session->isReadOnly()) {
        try {
            Periods::ensureTable(*m_context.session, *m_context.prompter);
        } catch (const TarvenaError& e) {
            m_context.prompter->failed(e);
        }
    }
    reload();
    // Only as a top-level window: placed at the right edge, centred vertically. With a 1920-wide
    // area from x 0 and a 320-wide frame, x is 1919 − 320 + 1 = 1600.
    if (!parentWidget() || isWindow()) {
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            move(area.right() - frameGeometry().width() + 1, area.top() + (area.height() - frameGeometry().height()) / 2);
        }
    }
}

// Returns the two dates as entered, or no value when the user cancels.
std::optional<std::pair<QDate, QDate>> PeriodsWindow::showDialog(EditMode mode, const QDate& from, const QDate& to,
                                                                  DateField focus)
{
    QDialog dialog(this);
    dialog.setWindowTitle(mode == EditMode::Add ? QStringLiteral("Отключение клиента")
                                                : QStringLiteral("Изменение периода отключения"));
    QDateEdit* fromEdit = dateField(from, &dialog);
    QDateEdit* toEdit = dateField(to, &dialog);
    fromEdit->setObjectName(QStringLiteral("disconnectionDay"));
    toEdit->setObjectName(QStringLiteral("reconnectionDay"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Дата отключения"), fromEdit);
    form->addRow(QStringLiteral("Дата подключения"), toEdit);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Принять"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(box);
    dialog.adjustSize();
    // Beside this window, which stands at the right edge of the screen.
    dialog.move(frameGeometry().left() - dialog.frameGeometry().width(), frameGeometry().top());
    // The keys go to the date the command is about, from its first digit: the day.
    QDateEdit* first = focus == DateField::Reconnection ? toEdit : fromEdit;
    // The focus proxy sends the dialog's own focus to the chosen date field.
    dialog.setFocusProxy(first);
    first->setFocus(Qt::OtherFocusReason);
    first->setCurrentSection(QDateTimeEdit::DaySection);
    // Only acceptance returns dates; closing the dialog counts as cancelling.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return std::make_pair(fromEdit->date(), toEdit->date());
}
