/*
 * A window for bulk changes to client data and for bulk connection or disconnection. The upper
 * group runs synchronous changes through dataChange, which reports errors, refreshes the host and
 * closes the window. In the lower group, askEach runs on this thread and asks about each client.
 * runAll and runSelected go through start: it asks its questions, then runs a MassConnectionJob
 * thread polled for cancellation, whose end arrives in finish. The grid shows the host's client
 * list through a caption proxy, and m_order keeps the selected client numbers in the order they
 * were selected. Host callbacks may be absent, and each use checks them.
 */
#include "connection/gui/masschangeswindow.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "connection/masschanges.h"
#include "connection/massconnectionjob.h"
#include "connection/masslog.h"
#include "register/clientlistmodel.h"
#include "register/gui/progresswindow.h"
#include "store/databasesession.h"
#include "store/listfile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The grid's own captions over the main list's columns.
class CaptionProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only horizontal display captions are replaced; every other header request goes to the
        // source model.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
            case ClientListModel::Surname: return QStringLiteral("Фамилия");
            case ClientListModel::FirstName: return QStringLiteral("Имя");
            case ClientListModel::Patronymic: return QStringLiteral("Отчество");
            case ClientListModel::Street: return QStringLiteral("Улица");
            case ClientListModel::House: return QStringLiteral("Дом");
            case ClientListModel::Block: return QStringLiteral("Корпус");
            case ClientListModel::Flat: return QStringLiteral("Квартира");
            case ClientListModel::Contract: return QStringLiteral("Номер договора");
            case ClientListModel::Balance: return QStringLiteral("Балланс");
            case ClientListModel::Phone: return QStringLiteral("Телефон");
            case ClientListModel::Variant: return QStringLiteral("Вариант оплаты");
            case ClientListModel::Branch: return QStringLiteral("Филиал");
            case ClientListModel::ConnectedOn: return QStringLiteral("Дата подключения");
            case ClientListModel::ContractDate: return QStringLiteral("Дата договора");
            default: break;
            }
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// False for the five hidden columns and for any index from ColumnCount upward.
bool shownColumn(int column)
{
    switch (column) {
    case ClientListModel::Connected:
    case ClientListModel::FullName:
    case ClientListModel::Mobile:
    case ClientListModel::CardNumber:
    case ClientListModel::ContractEnd: return false;
    default: return column < ClientListModel::ColumnCount;
    }
}

QDateEdit* dateField(QWidget* parent, const QString& name, const QDate& day)
{
    auto* e = new QDateEdit(day, parent);
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return e;
}

QLineEdit* lineField(QWidget* parent, const QString& name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// Display text of a cell; an index out of range gives an empty string.
QString cell(const QAbstractItemModel* m, int row, int column) { return m->index(row, column).data().toString(); }

} // namespace

MassChangesWindow::MassChangesWindow(Host host, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("massChangesWindow"));
    setWindowTitle(QStringLiteral("Массовые изменения"));
    auto* layout = new QVBoxLayout(this);
    buildUpperGroup(layout);
    buildLowerGroup(layout);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("massStatus"));
    layout->addWidget(m_status);
    // The progress indicator only answers a query for cancellation, so it is polled every 50 ms
    // while a job runs and the request is passed on to the job.
    m_cancelPoll = new QTimer(this);
    m_cancelPoll->setInterval(50);
    connect(m_cancelPoll, &QTimer::timeout, this, [this] {
        if (m_job && m_host.progress && m_host.progress->cancelRequested())
            m_job->requestCancel();
    });
    resize(1000, 720);
}

MassChangesWindow::~MassChangesWindow()
{
    // Cancelling and then waiting keeps the job's thread, a child of this window, from being
    // destroyed while it still runs.
    if (m_job) {
        m_job->requestCancel();
        m_job->wait();
    }
}

void MassChangesWindow::buildUpperGroup(QVBoxLayout* into)
{
    auto* group = new QGroupBox(QStringLiteral("Массовое изменение данных клиентов"), this);
    auto* g = new QGridLayout(group);
    // The three date fields start at the system date.
    const QDate today = QDate::currentDate();
    m_rangeFrom = dateField(group, QStringLiteral("rangeFrom"), today);
    m_rangeTo = dateField(group, QStringLiteral("rangeTo"), today);
    m_connectionDate = dateField(group, QStringLiteral("connectionDate"), today);
    g->addWidget(new QLabel(QStringLiteral("Клиентам подключенным в период с"), group), 0, 0);
    g->addWidget(m_rangeFrom, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("по"), group), 0, 2);
    g->addWidget(m_rangeTo, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Установить дату подключения"), group), 0, 4);
    g->addWidget(m_connectionDate, 0, 5);
    QPushButton* date = button(group, QStringLiteral("Изменить"), QStringLiteral("changeConnectionDate"));
    g->addWidget(date, 0, 6);
    connect(date, &QPushButton::clicked, this, [this] { changeConnectionDate(); });

    m_oldStreet = new QComboBox(group);
    m_oldStreet->setObjectName(QStringLiteral("oldStreet"));
    m_oldStreet->setEditable(true);
    // The folder is joined directly to the file name, so it must end with a separator.
    if (!m_host.programFolder.isEmpty())
        m_oldStreet->addItems(ListFile::read(m_host.programFolder + QStringLiteral("UO.xxl")));
    // Adding items selects the first street; clearing the text leaves the old-street field empty.
    m_oldStreet->setCurrentText(QString());
    m_newStreet = lineField(group, QStringLiteral("newStreet"));
    m_oldBranch = lineField(group, QStringLiteral("oldBranch"));
    m_newBranch = lineField(group, QStringLiteral("newBranch"));
    m_oldTariff = lineField(group, QStringLiteral("oldTariff"));
    m_newTariff = lineField(group, QStringLiteral("newTariff"));
    m_oldBlock = lineField(group, QStringLiteral("oldBlock"));
    m_newBlock = lineField(group, QStringLiteral("newBlock"));
    // One validator serves both tariff fields: up to nine digits, and empty is allowed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), group);
    m_oldTariff->setValidator(digits);
    m_newTariff->setValidator(digits);
    // Each entry gives the captions, the old and new fields, the button's object name and the
    // member to run. The rows start at grid row 1 because row 0 holds the dates.
    const struct {
        const char* before;
        QWidget* from;
        const char* after;
        QLineEdit* to;
        const char* name;
        void (MassChangesWindow::*run)();
    } rows[] = {
        {"Клиентам проживающим на улице ", m_oldStreet, "Изменить название улицы на", m_newStreet, "changeStreet",
         &MassChangesWindow::changeStreet},
        {"Клиентам филиала", m_oldBranch, "Изменить название филиала на", m_newBranch, "changeBranch",
         &MassChangesWindow::changeBranch},
        {"Клиентам с тарифом", m_oldTariff, "Заменить на тариф", m_newTariff, "changeTariff", &MassChangesWindow::changeTariff},
        {"Клиентам с корпусом", m_oldBlock, "Заменить на корпус", m_newBlock, "changeBlock", &MassChangesWindow::changeBlock},
    };
    int r = 1;
    for (const auto& row : rows) {
        g->addWidget(new QLabel(QString::fromUtf8(row.before), group), r, 0);
        // The old value spans columns 1 to 3, the width of the date range above it.
        g->addWidget(row.from, r, 1, 1, 3);
        g->addWidget(new QLabel(QString::fromUtf8(row.after), group), r, 4);
        g->addWidget(row.to, r, 5);
        QPushButton* b = button(group, QStringLiteral("Изменить"), QString::fromLatin1(row.name));
        g->addWidget(b, r, 6);
        // The member pointer is copied because the lambda outlives the local rows array.
        const auto run = row.run;
        connect(b, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
        ++r;
    }
    into->addWidget(group);
}

void MassChangesWindow::buildLowerGroup(QVBoxLayout* into)
{
    using A = MassConnection::Action;
    auto* group = new QGroupBox(QStringLiteral("Массовое отключение/подключение клиентов"), this);
    auto* v = new QVBoxLayout(group);
    auto* g = new QGridLayout;
    m_below = lineField(group, QStringLiteral("belowThreshold"));
    // Both thresholds start at "0".
    m_below->setText(QStringLiteral("0"));
    m_belowDvCrypt = new QCheckBox(QStringLiteral("Только клиентов с DV-Crypt"), group);
    m_belowDvCrypt->setObjectName(QStringLiteral("belowDvCrypt"));
    m_above = lineField(group, QStringLiteral("aboveThreshold"));
    m_above->setText(QStringLiteral("0"));
    m_aboveDvCrypt = new QCheckBox(QStringLiteral("Только клиентов с DV-Crypt"), group);
    m_aboveDvCrypt->setObjectName(QStringLiteral("aboveDvCrypt"));
    g->addWidget(new QLabel(QStringLiteral("Отключить всех с балансом меньше "), group), 0, 0);
    g->addWidget(m_below, 0, 1);
    g->addWidget(m_belowDvCrypt, 0, 2);
    QPushButton* askOff = button(group, QStringLiteral("Спрашивать"), QStringLiteral("askDisconnect"));
    QPushButton* runOff = button(group, QStringLiteral("Отключить"), QStringLiteral("disconnectAll"));
    g->addWidget(askOff, 0, 3);
    g->addWidget(runOff, 0, 4);
    g->addWidget(new QLabel(QStringLiteral("Подключить всех с балансом больше"), group), 1, 0);
    g->addWidget(m_above, 1, 1);
    g->addWidget(m_aboveDvCrypt, 1, 2);
    QPushButton* askOn = button(group, QStringLiteral("Спрашивать"), QStringLiteral("askConnect"));
    QPushButton* runOn = button(group, QStringLiteral("Подключить"), QStringLiteral("connectAll"));
    g->addWidget(askOn, 1, 3);
    g->addWidget(runOn, 1, 4);
    m_rowDate = dateField(group, QStringLiteral("rowDate"), QDate::currentDate());
    g->addWidget(new QLabel(QStringLiteral("Проставлять дату отключ/подключ"), group), 2, 0);
    g->addWidget(m_rowDate, 2, 1);
    m_log = new QCheckBox(QStringLiteral("Записывать действия в Excell"), group);
    m_log->setObjectName(QStringLiteral("writeLog"));
    m_log->setToolTip(QStringLiteral("По окончанию операции выдаст список отключенных/подключенных клиентов в таблице. "
                                     "Удобно, но увеличивает время операции."));
    g->addWidget(m_log, 2, 2, 1, 3);
    v->addLayout(g);
    // The "Спрашивать" buttons ask about clients one by one on this thread; the others run a
    // background job over every client past the threshold.
    connect(askOff, &QPushButton::clicked, this, [this] { askEach(A::Disconnect); });
    connect(runOff, &QPushButton::clicked, this, [this] { runAll(A::Disconnect); });
    connect(askOn, &QPushButton::clicked, this, [this] { askEach(A::Connect); });
    connect(runOn, &QPushButton::clicked, this, [this] { runAll(A::Connect); });

    m_grid = new QTableView(group);
    m_grid->setObjectName(QStringLiteral("massGrid"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setMouseTracking(true);
    // Mouse moves over the grid refresh the selection label; see eventFilter.
    m_grid->viewport()->installEventFilter(this);
    // Without a model the grid stays empty and no selection handling is connected.
    if (m_host.model) {
        auto* proxy = new CaptionProxy(this);
        proxy->setSourceModel(m_host.model);
        m_grid->setModel(proxy);
        for (int c = 0; c < proxy->columnCount(); ++c)
            m_grid->setColumnHidden(c, !shownColumn(c));
        connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
            // Following the current row moves the host's current client, but not while a job runs.
            if (i.isValid() && m_host.selectClient && !m_job)
                m_host.selectClient(i.data(ClientListModel::NumberRole).toInt());
        });
        // A model reset drops the view's selection, so the ordered list is cleared along with it.
        connect(proxy, &QAbstractItemModel::modelReset, this, [this] {
            m_order.clear();
            updateSelectionLabel();
        });
    }
    m_grid->horizontalHeader()->setSectionsClickable(true);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { headerClicked(c); });
    v->addWidget(m_grid, 1);

    auto* bottom = new QGridLayout;
    m_find = lineField(group, QStringLiteral("findSurname"));
    // Return or Enter in the search field adds the current row to the selection; see eventFilter.
    m_find->installEventFilter(this);
    connect(m_find, &QLineEdit::textChanged, this, [this](const QString& t) { findBySurname(t); });
    bottom->addWidget(new QLabel(QStringLiteral("Найти по фамилии"), group), 0, 0);
    bottom->addWidget(m_find, 0, 1);
    // A flat button serves as the count label; clicking it writes the selected clients to a file.
    m_selectionLabel = button(group, QString(), QStringLiteral("selectionLabel"));
    m_selectionLabel->setFlat(true);
    connect(m_selectionLabel, &QPushButton::clicked, this, [this] { writeSelectionList(); });
    bottom->addWidget(m_selectionLabel, 0, 2);
    m_selectedDate = dateField(group, QStringLiteral("selectedDate"), QDate::currentDate());
    bottom->addWidget(new QLabel(QStringLiteral("Проставлять дату отключ/подключ"), group), 1, 0);
    bottom->addWidget(m_selectedDate, 1, 1);
    QPushButton* onSelected = button(group, QStringLiteral("Подключить выделенных"), QStringLiteral("connectSelected"));
    QPushButton* offSelected = button(group, QStringLiteral("Отключить выделенных "), QStringLiteral("disconnectSelected"));
    bottom->addWidget(onSelected, 1, 2);
    bottom->addWidget(offSelected, 1, 3);
    connect(onSelected, &QPushButton::clicked, this, [this] { runSelected(A::Connect); });
    connect(offSelected, &QPushButton::clicked, this, [this] { runSelected(A::Disconnect); });
    v->addLayout(bottom);
    into->addWidget(group, 1);
    updateSelectionLabel();
}

// Fetches the session and prompter from the host, leaving either null when the host gives none. It
// returns false when either is missing or a job is running, which keeps a second operation from
// starting.
bool MassChangesWindow::ready(DatabaseSession*& session, Prompter*& prompter)
{
    session = m_host.session ? m_host.session() : nullptr;
    prompter = m_host.prompter ? m_host.prompter() : nullptr;
    return session && prompter && !m_job;
}

void MassChangesWindow::dataChange(const std::function<int(DatabaseSession&)>& change)
{
    DatabaseSession* session = nullptr;
    Prompter* prompter = nullptr;
    if (!ready(session, prompter))
        return;
    // Refusal is caught before TarvenaError, which it derives from, so its complete message is
    // shown as information and not as a failure. On either error the window stays open; only
    // success refreshes and closes.
    try {
        change(*session);
    } catch (const Refusal& e) {
        prompter->inform(e.message());
        return;
    } catch (const TarvenaError& e) {
        prompter->failed(e);
        return;
    }
    if (m_host.refresh)
        m_host.refresh();
    close();
}

void MassChangesWindow::changeConnectionDate()
{
    dataChange([this](DatabaseSession& s) {
        // No progress is shown for these changes.
        return MassChanges::setConnectionDate(s, Progress::none(), m_rangeFrom->date(), m_rangeTo->date(),
                                              m_connectionDate->date());
    });
}

void MassChangesWindow::changeStreet()
{
    dataChange([this](DatabaseSession& s) {
        return MassChanges::renameStreet(s, Progress::none(), m_oldStreet->currentText(), m_newStreet->text());
    });
}

void MassChangesWindow::changeBranch()
{
    dataChange([this](DatabaseSession& s) {
        return MassChanges::renameBranch(s, Progress::none(), m_oldBranch->text(), m_newBranch->text());
    });
}

void MassChangesWindow::changeTariff()
{
    dataChange([this](DatabaseSession& s) {
        return MassChanges::replaceTariff(s, Progress::none(), m_oldTariff->text(), m_newTariff->text());
    });
}

void MassChangesWindow::changeBlock()
{
    dataChange([this](DatabaseSession& s) {
        return MassChanges::renameBlock(s, Progress::none(), m_oldBlock->text(), m_newBlock->text());
    });
}

void MassChangesWindow::runAll(MassConnection::Action action)
{
    // Disconnection reads the "below" row's threshold and DV-Crypt box; connection reads the
    // "above" row's.
    const bool disconnect = action == MassConnection::Action::Disconnect;
    DatabaseSession* session = nullptr;
    Prompter* prompter = nullptr;
    if (!ready(session, prompter))
        return;
    MassConnection::Request r;
    r.action = action;
    r.scope = MassConnection::Scope::Threshold;
    r.day = m_rowDate->date();
    r.dvCryptOnly = disconnect ? m_belowDvCrypt->isChecked() : m_aboveDvCrypt->isChecked();
    // Without a host filter, the default ClientFilter is used.
    r.list = m_host.filter ? m_host.filter() : ClientFilter();
    try {
        // A threshold that cannot be parsed is refused and shown to the user, and nothing starts.
        r.threshold = MassConnection::parseThreshold(disconnect ? m_below->text() : m_above->text());
    } catch (const Refusal& e) {
        prompter->inform(e.message());
        return;
    }
    start(r);
}

void MassChangesWindow::runSelected(MassConnection::Action action)
{
    DatabaseSession* session = nullptr;
    Prompter* prompter = nullptr;
    if (!ready(session, prompter))
        return;
    MassConnection::Request r;
    r.action = action;
    r.scope = MassConnection::Scope::Selected;
    r.day = m_selectedDate->date();
    // Clients go in the order they were selected; an empty selection is passed as it is.
    r.clients = m_order;
    start(r);
}

void MassChangesWindow::askEach(MassConnection::Action action)
{
    const bool disconnect = action == MassConnection::Action::Disconnect;
    DatabaseSession* session = nullptr;
    Prompter* prompter = nullptr;
    if (!ready(session, prompter))
        return;
    // Only the action, list and threshold are set here.
    MassConnection::Request r;
    r.action = action;
    r.list = m_host.filter ? m_host.filter() : ClientFilter();
    try {
        r.threshold = MassConnection::parseThreshold(disconnect ? m_below->text() : m_above->text());
        if (m_host.progress)
            m_host.progress->start(QStringLiteral("Обработано 0 записей."));
        // The cast gives both branches of the conditional the same Progress& type, so the host's
        // progress object serves as the Progress.
        MassConnection::askEach(*session, *prompter, m_host.progress ? static_cast<Progress&>(*m_host.progress)
                                                                     : Progress::none(),
                                r, m_host.offerReconnectionFee);
    } catch (const Refusal& e) {
        prompter->inform(e.message());
    } catch (const TarvenaError& e) {
        prompter->failed(e);
    }
    // The progress is finished and the window refreshed and closed whatever the outcome, including
    // after a refusal or failure.
    if (m_host.progress)
        m_host.progress->finish();
    if (m_host.refresh)
        m_host.refresh();
    close();
}

void MassChangesWindow::start(const MassConnection::Request& request)
{
    DatabaseSession* session = nullptr;
    Prompter* prompter = nullptr;
    if (!ready(session, prompter))
        return;
    OperationScope op(QStringLiteral("MassChangesWindow.start"));
    try {
        // The questions come first, on this thread; the worker asks nothing.
        if (!MassConnection::prepare(*session, *prompter, Progress::none(), request))
            return;
    } catch (const Refusal& e) {
        prompter->inform(e.message());
        return;
    } catch (const TarvenaError& e) {
        prompter->failed(e);
        return;
    }
    // Kept for finish, which reads the action and scope of the run that ended.
    m_running = request;
    m_job = new MassConnectionJob(*session, request, this);
    // Mirrors the job's text and percentage on the host's progress.
    connect(m_job, &MassConnectionJob::progressed, this, [this](const QString& text, int percent) {
        if (m_host.progress) {
            m_host.progress->setText(text);
            m_host.progress->setPosition(percent);
        }
    });
    // Both endings lead to finish: completion with the report, failure with its message.
    connect(m_job, &MassConnectionJob::completed, this, [this](const MassConnection::Report& report) { finish(&report, {}); });
    connect(m_job, &MassConnectionJob::failed, this, [this](const QString& message) { finish(nullptr, message); });
    if (m_host.progress) {
        m_host.progress->start(QStringLiteral("Обработано 0 записей."));
        m_host.progress->setBarVisible(true);
        m_host.progress->setCancelVisible(true);
    }
    // A threshold run disables this window; a threshold connection also disables the main window.
    // A run over the selection leaves both enabled, though ready() and closeEvent still refuse
    // while it runs.
    const bool all = request.scope == MassConnection::Scope::Threshold;
    if (all)
        setEnabled(false);
    if (all && request.action == MassConnection::Action::Connect && m_host.setMainEnabled)
        m_host.setMainEnabled(false);
    m_cancelPoll->start();
    m_job->start(QThread::HighestPriority);
}

void MassChangesWindow::finish(const MassConnection::Report* report, const QString& error)
{
    // The poll stops first, so it cannot reach a job that is about to be cleared.
    m_cancelPoll->stop();
    MassConnectionJob* job = m_job;
    // Waiting makes sure the thread has ended before its flags are read and the object is
    // released.
    job->wait();
    // Clearing m_job lets ready(), closing and current-row following work again.
    m_job = nullptr;
    if (m_host.progress) {
        m_host.progress->setCancelVisible(false);
        m_host.progress->finish();
    }
    // Both windows are re-enabled whatever start disabled.
    setEnabled(true);
    if (m_host.setMainEnabled)
        m_host.setMainEnabled(true);
    DatabaseSession* session = m_host.session ? m_host.session() : nullptr;
    Prompter* prompter = m_host.prompter ? m_host.prompter() : nullptr;
    if (session)
        session->adoptCompanionFlags(job->companionFlags());
    // Released later because this runs in a slot connected to the job's own signals.
    job->deleteLater();
    // After a failure the default Report is used, so done and started hold its defaults.
    MassConnection::Report result = report ? *report : MassConnection::Report{};
    // Only a threshold connection clears the host's disconnected mark.
    if (m_running.action == MassConnection::Action::Connect && m_running.scope == MassConnection::Scope::Threshold
        && m_host.clearDisconnectedMark)
        m_host.clearDisconnectedMark();
    if (m_host.refresh)
        m_host.refresh();
    // Exactly one ending follows: the error, the written log, or the summary for a selected run. A
    // threshold run without a log gets no message, and runFinished is emitted in every case.
    if (!error.isEmpty()) {
        if (prompter)
            prompter->error(error);
    } else if (m_log->isChecked()) {
        const QString path = MassLog::savePath(m_host.programFolder, result.started);
        try {
            MassLog::write(path, m_host.programFolder, m_running, result);
            // An open callback that returns false is reported with the file's path.
            if (m_host.openFile && !m_host.openFile(path) && prompter)
                prompter->error(QStringLiteral("Не удалось открыть файл ") + path);
        } catch (const TarvenaError& e) {
            if (prompter)
                prompter->failed(e);
        }
    } else if (m_running.scope == MassConnection::Scope::Selected && prompter) {
        prompter->inform(MassConnection::summary(m_running.action, result.done));
    }
    emit runFinished(result);
}

// Finds the first row whose surname starts with the text, ignoring case, and makes it current
// without changing the selection. It scrolls to the row and shows the name and address in the
// status line. Empty text or no match changes nothing.
void MassChangesWindow::findBySurname(const QString& text)
{
    const QAbstractItemModel* m = m_grid->model();
    if (!m || text.isEmpty())
        return;
    for (int row = 0; row < m->rowCount(); ++row) {
        if (!cell(m, row, ClientListModel::Surname).startsWith(text, Qt::CaseInsensitive))
            continue;
        const QModelIndex index = m->index(row, ClientListModel::Surname);
        m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_grid->scrollTo(index);
        m_status->setText(u' ' + cell(m, row, ClientListModel::Surname) + u' ' + cell(m, row, ClientListModel::FirstName)
                          + u' ' + cell(m, row, ClientListModel::Patronymic) + u' '
                          + cell(m, row, ClientListModel::Street) + QStringLiteral(" дом ")
                          + cell(m, row, ClientListModel::House) + QStringLiteral(" кв. ")
                          + cell(m, row, ClientListModel::Flat));
        return;
    }
}

void MassChangesWindow::addCurrentToSelection()
{
    const QModelIndex current = m_grid->currentIndex();
    if (current.isValid())
        m_grid->selectionModel()->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Clearing fires findBySurname with empty text, which does nothing.
    m_find->clear();
    updateSelectionLabel();
}

void MassChangesWindow::selectionChanged()
{
    // With m_order at [5, 9] and the selection now 9 and 3, 5 is dropped and 3 appended, giving
    // [9, 3]. New numbers from one change are appended in the selection model's order.
    std::vector<int> selected;
    for (const QModelIndex& i : m_grid->selectionModel()->selectedRows())
        selected.push_back(i.data(ClientListModel::NumberRole).toInt());
    // Kept in the order of selection: those still selected, then the new ones.
    std::erase_if(m_order, [&](int n) { return std::find(selected.begin(), selected.end(), n) == selected.end(); });
    for (int n : selected)
        if (std::find(m_order.begin(), m_order.end(), n) == m_order.end())
            m_order.push_back(n);
    updateSelectionLabel();
}

void MassChangesWindow::updateSelectionLabel()
{
    // The "c" of the word is a Latin letter, as users know the label.
    m_selectionLabel->setText(QStringLiteral("Выделено ") + QString::number(m_order.size()) + QStringLiteral(" cтрок"));
}

// Nothing happens while a job runs. Sorting is done by the host's sortList, and the user is asked
// first because sorting drops earlier selections.
void MassChangesWindow::headerClicked(int column)
{
    Prompter* prompter = m_host.prompter ? m_host.prompter() : nullptr;
    if (!prompter || m_job)
        return;
    if (prompter->ask(QStringLiteral("Все ранее сделанные выделения будут сброшены. Продолжить?"), Prompter::Choices::YesNo)
        != Prompter::Answer::Yes)
        return;
    if (m_host.sortList)
        m_host.sortList(column);
}

// Builds one MassClient per number in m_order, in that order, from the host model's rows. Numbers
// no longer in the model are skipped. Notes are read from the database per client only when there
// is a session; otherwise they stay empty.
std::vector<MassClient> MassChangesWindow::selectedRows() const
{
    std::vector<MassClient> out;
    const QAbstractItemModel* m = m_grid->model();
    DatabaseSession* session = m_host.session ? m_host.session() : nullptr;
    if (!m_host.model || !m)
        return out;
    for (int number : m_order) {
        const int row = m_host.model->rowOfClient(number);
        if (row < 0)
            continue;
        const ClientRow& r = m_host.model->row(row);
        MassClient c;
        c.number = r.number;
        c.connected = r.connected;
        c.surname = r.surname;
        c.firstName = r.firstName;
        c.patronymic = r.patronymic;
        c.branch = r.branch;
        c.street = r.street;
        c.block = r.block;
        c.house = r.house;
        c.flat = r.flat;
        c.phone = r.phone;
        c.connectedOn = r.connectedOn;
        c.contract = r.contract;
        c.contractDate = r.contractDate;
        c.variant = r.variant;
        c.balance = r.balance;
        c.card = r.card;
        if (session)
            c.notes = ClientListModel::notesOf(session->db(), number);
        out.push_back(c);
    }
    return out;
}

void MassChangesWindow::writeSelectionList()
{
    Prompter* prompter = m_host.prompter ? m_host.prompter() : nullptr;
    // The file name comes from the current time; the file is written, then the host is asked to
    // open it.
    const QString path = MassLog::savePath(m_host.programFolder, QDateTime::currentDateTime());
    try {
        MassLog::writeSelection(path, m_host.programFolder, selectedRows());
        if (m_host.openFile && !m_host.openFile(path) && prompter)
            prompter->error(QStringLiteral("Не удалось открыть файл ") + path);
    } catch (const TarvenaError& e) {
        if (prompter)
            prompter->failed(e);
    }
}

void MassChangesWindow::showEvent(QShowEvent* event)
{
    // The grid starts on the main list's current client.
    const int row = m_host.model && m_host.currentClient ? m_host.model->rowOfClient(m_host.currentClient()) : -1;
    if (row >= 0 && m_grid->model())
        m_grid->selectionModel()->setCurrentIndex(m_grid->model()->index(row, ClientListModel::Surname),
                                                  QItemSelectionModel::NoUpdate);
    QWidget::showEvent(event);
}

void MassChangesWindow::closeEvent(QCloseEvent* event)
{
    // A run in progress keeps the window: its progress and its end belong here.
    if (m_job) {
        // Ignoring the event also stops the close() calls of dataChange and askEach, and the
        // deletion on close.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool MassChangesWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_find && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            addCurrentToSelection();
            // The key is consumed so the field does nothing further with it.
            return true;
        }
    }
    // Mouse moves are not consumed; the label is only refreshed.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseMove)
        updateSelectionLabel();
    return QWidget::eventFilter(watched, event);
}
