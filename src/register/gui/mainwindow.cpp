/*
 * Builds and runs the main window of the client register: a filter bar over a client list, payment
 * and charge grids for the selected client, a notes box, a row of month buttons and four status
 * panels. Command groups (charges, payments, documents, backups, imports, upgrades and others) are
 * built from host structs, mostly of callbacks that read the window's session, prompter and
 * progress window when called, so they follow a database being reopened. The window owns the
 * DatabaseSession: opening, refreshing and closing replace it, and afterOpening then logs in and
 * reloads the list. Typing in the filter bar writes into m_filter, and a short single-shot timer
 * reloads the clients. The current row drives clientChanged, which fills the other grids. Column
 * widths, the filter and recent lists are written to the program's ini files on close or when
 * switching databases.
 */
#include "register/gui/mainwindow.h"

#include "accounting/balances.h"
#include "accounting/chargereminder.h"
#include "accounting/gui/carryforwardcommand.h"
#include "accounting/gui/debtswindow.h"
#include "accounting/gui/paymentdesk.h"
#include "accounting/gui/tariffspage.h"
#include "accounting/months.h"
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "exchange/gui/importcommands.h"
#include "register/chargelistmodel.h"
#include "register/clientlistmodel.h"
#include "register/clients.h"
#include "register/gui/clientcard.h"
#include "register/gui/clientrowdelegate.h"
#include "register/gui/footerbar.h"
#include "register/gui/gridpanel.h"
#include "register/gui/guiprompter.h"
#include "register/gui/progresswindow.h"
#include "register/lastpaymenthint.h"
#include "register/paymentlistmodel.h"
#include "safety/gui/loginwindow.h"
#include "safety/gui/passwordspage.h"
#include "connection/gui/periodswindow.h"
#include "documents/gui/documentcommands.h"
#include "exchange/gui/exportcommands.h"
#include "maintenance/gui/jetimportcommands.h"
#include "accounting/gui/chargecommands.h"
#include "documents/gui/lettercommands.h"
#include "documents/gui/wordcommands.h"
#include "connection/maintenancejob.h"
#include "maintenance/backupcopy.h"
#include "maintenance/gui/backupcommands.h"
#include "maintenance/gui/maintenancecommands.h"
#include "connection/gui/masschangescommands.h"
#include "maintenance/gui/moveoutcommands.h"
#include "maintenance/gui/upgradecommands.h"
#include "queries/customfields.h"
#include "queries/gui/customfieldspage.h"
#include "safety/errorrecord.h"
#include "safety/gui/errorlogviewer.h"
#include "safety/gui/errortrap.h"
#include "safety/gui/journalpage.h"
#include "safety/gui/technicalpage.h"
#include "safety/journal.h"
#include "safety/undo.h"
#include "safety/users.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/displaysettings.h"
#include "store/gui/columnspage.h"
#include "store/gui/settingswindow.h"
#include "store/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QToolBar>
#include <QUrl>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shown when saveState reports a failed write, before the database or the program is closed. The
// text tells the user to move the program folder to a non-system disk.
const QString SaveFailure = QStringLiteral(
    "В процессе записи состояния программы при закрытии произошла ошибка, Операционная система запретила запись в "
    "файлы программы, перенесите папку с программой на несистемный логический диск.");

// Builds a read-only grid that selects one whole row at a time, with no row numbers and
// left-aligned titles. All three grids of the window come from here, unparented, and are placed
// into layouts later.
QTableView* makeGrid(QWidget* parent, QAbstractItemModel* model, const QString& name)
{
    auto* v = new QTableView(parent);
    v->setObjectName(name);
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setAlternatingRowColors(true);
    v->verticalHeader()->hide();
    v->horizontalHeader()->setHighlightSections(false);
    // A title too long for its column loses its end, not both ends: its beginning says which
    // column it is.
    v->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    v->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    v->setWordWrap(false);
    return v;
}

// Stacks a grid over its optional footer in a box with no margins; the grid takes all spare
// height. A null footer leaves the grid alone, which is how the client list is built.
QWidget* withFooter(QTableView* grid, FooterBar* footer)
{
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(grid, 1);
    if (footer)
        l->addWidget(footer);
    return box;
}

QString systemCurrency()
{
    // QLocale::CurrencySymbol asks for the short sign of the system locale's currency rather than
    // its ISO code.
    QString c = QLocale::system().currencySymbol(QLocale::CurrencySymbol);
    // A system without a regional currency (the "C" locale) would leave amounts bare.
    return c.isEmpty() ? QStringLiteral("р.") : c;
}

// One field of the filter bar: its label, its tool tip and the QString member of ClientFilter that
// it edits. The member pointer lets one lambda in buildFilterBar write any field, and lets
// showFilterFields read the fields back.
struct FilterField {
    QString label;
    QString hint;
    QString ClientFilter::*member;
};

// The filter bar, left to right; the order of MainWindow::m_filterEdits.
const QList<FilterField>& filterFields()
{
    // Built once, on first use. Each entry's position is also its index in m_filterEdits and in
    // the filterField numbers of applyCaptions, and paintFilterFields takes the last entry as the
    // balance field. Reordering therefore needs all three changed together.
    static const QList<FilterField> fields{
        {QStringLiteral("Фамилия"), QStringLiteral("Введите фамилию для поиска в базе"), &ClientFilter::surname},
        {QStringLiteral("Улица"), QStringLiteral("Введите улицу для поиска в базе"), &ClientFilter::street},
        {QStringLiteral("Дом"), QStringLiteral("Введите номер дома для поиска в базе"), &ClientFilter::house},
        {QStringLiteral("Корпус"), QStringLiteral("Введите номер корпуса для  поиска в базе"), &ClientFilter::block},
        {QStringLiteral("Квартира"), QStringLiteral("Введите номер квартиры для поиска в базе"), &ClientFilter::flat},
        {QStringLiteral("№ дог-ра"), QStringLiteral("Введите номер договора для поиска в базе"), &ClientFilter::contract},
        {QStringLiteral("Телефон"), QStringLiteral("Введите номер телефона для поиска в базе"), &ClientFilter::phone},
        {QStringLiteral("Моб. телефон"), QStringLiteral("Введите номер телефона для поиска в базе"), &ClientFilter::mobile},
        {QStringLiteral("Вар.оплаты"), QString(), &ClientFilter::variant},
        {QStringLiteral("Баланс"), QString(), &ClientFilter::balance},
    };
    return fields;
}

} // namespace

// The order of construction matters. The filter bar creates the client buttons and the refresh
// button before they are laid out under the list, and the month bar creates m_workingYear before
// ChargeCommands reads its range. buildMenus creates m_commandBar and m_serviceMenu before the
// documents and recent menus use them, and buildClientMenu runs before setCommandsEnabled touches
// m_clientMenu. The window starts with no session and with commands off; openAtStartup or
// openDatabase sets the session later.
MainWindow::MainWindow(const Context& context, ProgressWindow* progress, QWidget* parent)
    : QMainWindow(parent)
    , m_context(context)
    , m_progress(progress)
    , m_prompter(std::make_unique<GuiPrompter>(this))
    , m_programIni(context.programFolder + QStringLiteral("Tarvena.ini"))
    , m_recentDatabases(context.programFolder + QStringLiteral("Menu.cfg"), 4)
    , m_recentSurnames(context.programFolder + QStringLiteral("Menu1.cfg"), 10)
{
    OperationScope::mark(QStringLiteral("TForm1.FormCreate"));
    setObjectName(QStringLiteral("mainWindow"));
    const QString valuta = m_programIni.get(Keys::Currency);
    // A stored currency of "111" selects the system's symbol; any other stored text is used as it
    // stands. In both cases only the first 10 characters are kept.
    m_currency = (valuta == QLatin1String("111") ? systemCurrency() : valuta).left(10);
    // The date is read once here. Month highlighting, the working year, reminders and maintenance
    // all use this m_today for the rest of the run.
    m_today = m_context.clock->today();
    if (m_progress)
        m_progress->setPosition(10);

    m_clientModel = new ClientListModel(this);
    m_paymentModel = new PaymentListModel(this);
    m_chargeModel = new ChargeListModel(this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    buildFilterBar(central, layout);

    m_clients = makeGrid(nullptr, m_clientModel, QStringLiteral("clientList"));
    m_rowDelegate = new ClientRowDelegate(m_clients);
    m_clients->setItemDelegate(m_rowDelegate);
    m_clients->horizontalHeader()->setSectionsClickable(true);
    m_clients->horizontalHeader()->setSortIndicatorShown(true);
    // Sort indicator -1 shows no arrow until reloadClients finds the column of the saved order.
    m_clients->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_payments = makeGrid(nullptr, m_paymentModel, QStringLiteral("paymentGrid"));
    m_charges = makeGrid(nullptr, m_chargeModel, QStringLiteral("chargeGrid"));
    m_charges->setColumnHidden(ChargeListModel::Purpose, true);
    m_paymentFooter = new FooterBar(m_payments);
    m_paymentFooter->setObjectName(QStringLiteral("paymentFooter"));
    m_chargeFooter = new FooterBar(m_charges);
    m_chargeFooter->setObjectName(QStringLiteral("chargeFooter"));

    // The stored font size is clamped to 6..18 points, so a stored 30 gives 18 and a stored 0
    // gives 6.
    const int fontSize = std::clamp(m_programIni.get(Keys::GridFontSize), 6, 18);
    for (QTableView* g : {m_clients, m_payments, m_charges}) {
        QFont f = g->font();
        f.setPointSize(fontSize);
        g->setFont(f);
    }
    // Rows are never lower than the font's line height plus 4 pixels, even when the stored height
    // is smaller, so a larger font does not clip the text.
    m_clients->verticalHeader()->setDefaultSectionSize(std::max(m_programIni.get(Keys::ClientRowHeight),
                                                                QFontMetrics(m_clients->font()).height() + 4));
    m_panel = new GridPanel(central);
    // The buttons of the client list stand under it.
    auto* clientsBox = withFooter(m_clients, nullptr);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 2, 0, 2);
    for (QPushButton* b : std::as_const(m_clientButtons))
        buttonRow->addWidget(b);
    buttonRow->addWidget(m_refreshButton);
    buttonRow->addStretch(1);
    // The box built by withFooter has a QVBoxLayout, so the cast succeeds and the button row lands
    // under the list.
    qobject_cast<QVBoxLayout*>(clientsBox->layout())->addLayout(buttonRow);
    m_panel->setParts(clientsBox, withFooter(m_payments, m_paymentFooter), withFooter(m_charges, m_chargeFooter));
    layout->addWidget(m_panel, 1);

    m_notes = new QPlainTextEdit(central);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setReadOnly(true);
    m_notes->setMaximumHeight(56);
    m_notes->setPlaceholderText(QStringLiteral("Примечание"));
    layout->addWidget(m_notes);
    buildMonthBar(layout);
    setCentralWidget(central);

    // Four status panels. Panel 0 shows the client count, 1 the clock, 2 the last balance state,
    // and 3 the last-payment status or a maintenance error. Only the last panel stretches.
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] = new QLabel(this);
        m_statusPanels[i]->setObjectName(QStringLiteral("status%1").arg(i + 1));
        QFont f = m_statusPanels[i]->font();
        f.setPointSize(8);
        m_statusPanels[i]->setFont(f);
        statusBar()->addWidget(m_statusPanels[i], i == 3 ? 1 : 0);
    }
    m_statusPanels[2]->setText(m_programIni.get(Keys::BalanceState));
    m_clock = new QTimer(this);
    auto tick = [this] {
        m_statusPanels[1]->setText(QStringLiteral("Сейчас - ")
                                   + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    };
    connect(m_clock, &QTimer::timeout, this, tick);
    m_clock->start(1000);
    // The timer fires first after one second; this direct call fills the clock panel at once.
    tick();

    // Debounces the filter. Each edit restarts the 150 ms single-shot timer, so typing six letters
    // quickly reads the list once, 150 ms after the last key.
    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(150);
    connect(m_filterTimer, &QTimer::timeout, this, [this] { reloadClients(); });

    buildMenus();
    // The ChargeCommands host is a list of values in the order of its struct. Each lambda reads
    // the window's state when it is called, so the commands see sessions opened later. The year
    // range is copied now, from the spin box already built by buildMonthBar.
    m_chargeCommands = new ChargeCommands(
        {this, [this] { return m_prompter.get(); }, [this] { return m_session.get(); }, [this] { return currentClient(); },
         [this]() -> qint64 {
             // Key of the selected charge row, or 0 when no row is selected or the row lies
             // outside the model.
             const int r = m_charges->currentIndex().row();
             return r >= 0 && r < m_chargeModel->rowCount() ? m_chargeModel->row(r).key : 0;
         },
         [this] { return m_periods && m_periods->onlyDisconnectedBox()->isChecked(); },
         [this] { return m_payments->isColumnHidden(PaymentListModel::Penalty) || m_payments->columnWidth(PaymentListModel::Penalty) < 1; },
         [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); },
         [this](const QString& text) { if (m_progress) m_progress->start(text); }, [this] { if (m_progress) m_progress->finish(); },
         [this] { reloadClients(currentClient()); },
         [this](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }, m_context.programFolder,
         m_currency, m_workingYear->minimum(), m_workingYear->maximum(), [this] { return m_today; }},
        this);
    m_chargeCommands->install(menuBar(), m_charges);
    m_editingActions << m_chargeCommands->menu()->menuAction();
    m_recentDatabases.load();
    m_recentSurnames.load();
    rebuildRecentMenu();
    // After a payment, PaymentDesk is told to reread only the affected client. Each surname it
    // reports joins the recent-surname list and the Service menu.
    m_paymentDesk = new PaymentDesk(
        {[this] { return m_session.get(); }, [this] { return m_prompter.get(); },
         [this] { return gridColumnWidth(m_payments, PaymentListModel::Penalty) >= 1; },
         [this] { return m_payments->currentIndex().isValid() ? qint64(m_paymentModel->row(m_payments->currentIndex().row()).key) : 0; },
         [this](int client) { rereadClient(client); },
         [this](const QString& surname) { m_recentSurnames.add(surname), rebuildRecentMenu(); }, m_currency},
        this);
    // The second callback decides whether payments may be entered from the grid's menu: commands
    // on, the window not view-only, and a writable session.
    m_paymentDesk->installMenu(m_payments, [this] { return currentClient(); },
                               [this] { return m_commandsEnabled && !isViewOnly() && m_session && !m_session->isReadOnly(); });

    m_letterCommands = new LetterCommands(
        {this, [this] { return m_prompter.get(); }, [this] { return m_session.get(); }, [this] { return currentClient(); },
         [this] {
             // Collects the client numbers of every row now in the list, in list order, so letters
             // follow the current filter and sort.
             QList<int> clients;
             for (int r = 0; r < m_clientModel->rowCount(); ++r)
                 clients << m_clientModel->index(r, 0).data(ClientListModel::NumberRole).toInt();
             return clients;
         },
         [this] { return m_clients->currentIndex().row(); },
         [this](int row) { m_clients->setCurrentIndex(m_clientModel->index(row, m_clients->currentIndex().column())); },
         [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); },
         [this](const QString& text) { if (m_progress) m_progress->start(text); }, [this] { if (m_progress) m_progress->finish(); },
         m_context.programFolder, {}},
        this);

    // Each change of the current client row reloads the payment and charge grids through
    // clientChanged.
    connect(m_clients->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { clientChanged(); });
    // A double-click edits only while commands are on and the window is not view-only.
    connect(m_clients, &QTableView::doubleClicked, this, [this] {
        if (m_commandsEnabled && !isViewOnly())
            editClient();
    });
    buildClientMenu();
    // DocumentCommands adds its entries to the menu bar, the command toolbar, both grids and the
    // client context menu, so buildMenus and buildClientMenu must have run first.
    m_documents = new DocumentCommands(documentHost(), this);
    m_documents->install(menuBar(), m_commandBar, m_payments, m_charges, m_clientMenu);
    m_editingActions << m_documents->printMenu()->menuAction();
    {
        // Through these callbacks, the backup commands may reopen a database or refresh the
        // current one.
        BackupCommands::Host backupHost;
        backupHost.window = this;
        backupHost.prompter = [this] { return m_prompter.get(); };
        backupHost.session = [this] { return m_session.get(); };
        backupHost.programFolder = m_context.programFolder;
        backupHost.progress = [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); };
        backupHost.startProgress = [this](const QString& text) { if (m_progress) m_progress->start(text); };
        backupHost.finishProgress = [this] { if (m_progress) m_progress->finish(); };
        backupHost.refresh = [this] { refresh(); };
        backupHost.openDatabase = [this](const QString& path) { openDatabase(path); };
        auto* backup = new BackupCommands(std::move(backupHost), this);
        backup->install(menuBar(), m_openMenu, m_restoreMenu, m_commandBar);
        m_editingActions << backup->backupMenu()->menuAction();
    }
    m_letterCommands->install(menuBar());
    {
        WordCommands::Host word;
        word.window = this;
        word.prompter = [this] { return m_prompter.get(); };
        word.session = [this] { return m_session.get(); };
        word.currentClient = [this] { return currentClient(); };
        word.listedClients = [this] {
            QList<int> clients;
            for (int r = 0; r < m_clientModel->rowCount(); ++r)
                clients << m_clientModel->index(r, 0).data(ClientListModel::NumberRole).toInt();
            return clients;
        };
        word.currentRow = [this] { return m_clients->currentIndex().row(); };
        // Sets ascending address order in the filter and reads the list again before the documents
        // walk it.
        word.orderByAddress = [this] { m_filter.sortBy(ClientFilter::AddressOrder, false), reloadClients(); };
        word.workingYear = [this] { return m_workingYear->value(); };
        word.progress = [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); };
        word.startProgress = [this](const QString& text) { if (m_progress) m_progress->start(text); };
        word.finishProgress = [this] { if (m_progress) m_progress->finish(); };
        (new WordCommands(std::move(word), this))->install(menuBar());
    }
    // The documents' warning and contract printers are routed to LetterCommands. The session and
    // prompter arguments go unused, because LetterCommands reaches both through its own host.
    m_documents->setWarningPrinter([this] { m_letterCommands->warning(); });
    m_documents->setContractPrinters(
        [this](DatabaseSession&, Prompter&, int client) { m_letterCommands->contract(false, client); },
        [this](DatabaseSession&, Prompter&, int client) { m_letterCommands->application(false, client); });
    // A click on a column title sorts by that column. sortByColumn ignores columns that have no
    // sort field.
    connect(m_clients->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sortByColumn(c); });
    // Old Jet databases: the import command of "Восстановление" and the offer when one is opened.
    m_jetImport = new JetImportCommands(
        {this, [this] { return m_prompter.get(); },
         [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); },
         [this](const QString& text) { if (m_progress) m_progress->start(text); }, [this] { if (m_progress) m_progress->finish(); },
         [this](const QString& path) { openDatabase(path); },
         [this] { return m_session ? m_session->folder() : QString(); }, m_context.programFolder},
        this);
    m_jetImport->install(m_restoreMenu);

    // The filter of the last run is loaded and shown in the fields. Commands stay off until a
    // database is opened.
    m_filter = ClientFilter::load(m_programIni.ini());
    showFilterFields();
    setCommandsEnabled(false);
    // The default size is applied first, so a window restored from maximized later returns to 1280
    // by 800.
    resize(1280, 800);
    // A window the user worked with maximized opens so again.
    if (m_programIni.get(Keys::MainWindowMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    // This runs after all three models exist, since applyColumnWidths asks each model for its
    // column count.
    applyColumnWidths();
    updateCaption();
}

MainWindow::~MainWindow() = default;

// Lays the filter fields out as a label over an edit, one grid column per field, followed on the
// edit row by the contract box and the Clear button. The refresh button and the three client
// buttons are created here with the bar as parent, but the constructor places them under the
// client list.
void MainWindow::buildFilterBar(QWidget* parent, QBoxLayout* into)
{
    const QList<FilterField>& fields = filterFields();
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("filterBar"));
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    int col = 0;
    for (const FilterField& f : fields) {
        auto* label = new QLabel(f.label, bar);
        m_filterLabels << label;
        auto* edit = new QLineEdit(bar);
        edit->setToolTip(f.hint);
        edit->setClearButtonEnabled(true);
        edit->setObjectName(QStringLiteral("filter_") + QString::number(col));
        label->setBuddy(edit);
        grid->addWidget(label, 0, col);
        grid->addWidget(edit, 1, col);
        // Surname and street get three times the stretch of the other fields.
        grid->setColumnStretch(col, f.member == &ClientFilter::surname || f.member == &ClientFilter::street ? 3 : 1);
        // Key filters as validators, so that pasted text obeys them too.
        if (f.member == &ClientFilter::variant)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
        else if (f.member == &ClientFilter::balance)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9]*")), edit));
        const auto member = f.member;
        // Only user edits (textEdited, not textChanged) write the filter, so setText from
        // showFilterFields or the recent-surname menu does not start a reload by itself. The text
        // is stored trimmed.
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            m_filter.*member = text.trimmed();
            filterEdited();
        });
        // From a filter field the user goes on to the list with Enter or Down.
        connect(edit, &QLineEdit::returnPressed, this, [this] { goToClientList(); });
        // The Down shortcut belongs to this edit only, so Down keeps its usual meaning in other
        // widgets.
        auto* down = new QAction(edit);
        down->setShortcut(Qt::Key_Down);
        down->setShortcutContext(Qt::WidgetShortcut);
        connect(down, &QAction::triggered, this, [this] { goToClientList(); });
        edit->addAction(down);
        // Edits are appended in field order, so m_filterEdits.at(i) matches filterFields().at(i).
        m_filterEdits << edit;
        m_editingWidgets << edit;
        ++col;
    }
    m_activeContract = new QCheckBox(QStringLiteral("С действующим договором"), bar);
    // A checked contract box turns red like a filled filter field, and it reloads through the same
    // debounce timer.
    connect(m_activeContract, &QCheckBox::toggled, this, [this](bool on) {
        m_filter.activeContract = on;
        m_activeContract->setStyleSheet(on ? QStringLiteral("color: red") : QString());
        filterEdited();
    });
    grid->addWidget(m_activeContract, 1, col++);
    m_clearFilter = new QPushButton(QStringLiteral("Очистить"), bar);
    m_clearFilter->setToolTip(QStringLiteral("Очистить все поля фильтра"));
    connect(m_clearFilter, &QPushButton::clicked, this, [this] { clearFilter(); });
    grid->addWidget(m_clearFilter, 1, col++);
    m_refreshButton = new QPushButton(QStringLiteral("Обновить"), bar);
    m_refreshButton->setToolTip(QStringLiteral("Перечитать данные из базы"));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    m_editingWidgets << m_clearFilter << m_refreshButton;
    // Each button calls its member function through a pointer, so the three buttons share one
    // loop.
    const struct {
        QString caption;
        QString name;
        void (MainWindow::*slot)();
    } clientButtons[] = {
        {QStringLiteral("Добавить"), QStringLiteral("addClient"), &MainWindow::addClient},
        {QStringLiteral("Изменить"), QStringLiteral("editClient"), &MainWindow::editClient},
        {QStringLiteral("Удалить"), QStringLiteral("deleteClient"), &MainWindow::deleteClient},
    };
    for (const auto& b : clientButtons) {
        auto* button = new QPushButton(b.caption, bar);
        button->setObjectName(b.name);
        const auto slot = b.slot;
        connect(button, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        m_editingWidgets << button;
        m_clientButtons << button;
    }
    into->addWidget(bar);
}

// Builds the row under the notes: twelve month buttons that enter a payment for the selected
// client in the working year, the working-year spin box, and the debts button.
void MainWindow::buildMonthBar(QBoxLayout* into)
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("monthBar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new QLabel(QStringLiteral("Внести оплату за"), bar));
    for (int m = 1; m <= 12; ++m) {
        auto* b = new QPushButton(Months::name(m), bar);
        b->setObjectName(QStringLiteral("month%1").arg(m));
        // The button of the current month is red and bold.
        if (m == m_today.month())
            b->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        l->addWidget(b);
        m_monthButtons << b;
        // The working year is read at click time, so changing the spin box affects later clicks.
        // showDebts also clicks these buttons after it sets the year.
        connect(b, &QPushButton::clicked, this, [this, m] { m_paymentDesk->enterPayment(currentClient(), {m_workingYear->value(), m}); });
        m_editingWidgets << b;
    }
    l->addSpacing(12);
    m_workingYear = new QSpinBox(bar);
    m_workingYear->setObjectName(QStringLiteral("workingYear"));
    m_workingYear->setToolTip(QStringLiteral("ИЗМЕНИТЬ ГОД С КОТОРЫМ РАБОТАЕТ БАЗА"));
    // Years run from 1990 to this year plus the configured years ahead. A negative setting counts
    // as 0, so the top is never below the current year.
    m_workingYear->setRange(1990, m_today.year() + std::max(0, m_programIni.get(Keys::YearsAhead)));
    m_workingYear->setValue(m_today.year());
    l->addWidget(m_workingYear);
    auto* debts = new QPushButton(QStringLiteral("?"), bar);
    debts->setObjectName(QStringLiteral("showDebts"));
    debts->setToolTip(QStringLiteral("ПОКАЗАТЬ МЕСЯЦЫ КОТОРЫЕ ЕСТЬ В НАЧИСЛЕНИИ, НО ОТСУТСТВУЮТ В ТАБЛИЦЕ ОПЛАТЫ"));
    connect(debts, &QPushButton::clicked, this, [this] { showDebts(); });
    l->addWidget(debts);
    into->addWidget(bar);
}

// Builds the menu bar, in the order its menus appear, and the command toolbar. Each group of
// commands gets a host of callbacks into this window. Menus added to m_editingActions are switched
// off with the other editing commands.
void MainWindow::buildMenus()
{
    m_openMenu = menuBar()->addMenu(QStringLiteral("Открыть"));
    QAction* home = m_openMenu->addAction(QStringLiteral("Домашнюю базу"));
    home->setToolTip(QStringLiteral("ОТКРЫТЬ БАЗУ, РАСПОЛОЖЕННУЮ В ПАПКЕ ПРОГРАММЫ"));
    connect(home, &QAction::triggered, this,
            [this] { openDatabase(ProgramFolder::homeDatabasePath(m_context.programFolder)); });
    QAction* network = m_openMenu->addAction(QStringLiteral("Сетевую базу"));
    network->setToolTip(QStringLiteral("ОТКРЫТЬ БАЗУ НА ДРУГОМ КОМПЬЮТЕРЕ (СЕТЕВУЮ)"));
    connect(network, &QAction::triggered, this, [this] {
        // The file dialog starts in the open database's folder, or at a bare file name when no
        // database is open.
        const QString start = m_session ? m_session->folder() + QStringLiteral("VevoR.mdb") : QStringLiteral("VevoR.mdb");
        const QString path = m_prompter->chooseOpenFile(QStringLiteral("Сетевую базу"),
                                                        QStringLiteral("Файлы базы (VevoR.mdb)"), start);
        if (!path.isEmpty())
            openDatabase(path);
    });
    // rebuildRecentMenu inserts the recent database paths above this separator, so they sit before
    // the user and path entries.
    m_recentDbSeparator = m_openMenu->addSeparator();
    QAction* otherUser = m_openMenu->addAction(QStringLiteral("Сеанс другого пользователя"));
    otherUser->setObjectName(QStringLiteral("otherUser"));
    connect(otherUser, &QAction::triggered, this, [this] { otherUserSession(); });
    QAction* showPath = m_openMenu->addAction(QStringLiteral("Показать путь к базе"));
    connect(showPath, &QAction::triggered, this, [this] {
        m_prompter->inform(m_session ? QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb")
                                     : QStringLiteral("База не открыта"));
    });
    QAction* list = m_openMenu->addAction(QStringLiteral("Список соединений с базой"));
    connect(list, &QAction::triggered, this, [this] {
        // With no session the list of connections is empty.
        const QString names = m_session ? LockRegistry::listText(m_session->folder()) : QString();
        m_prompter->inform(QStringLiteral("Сейчас с базой работают клиенты на следующих компьютераx: ") + u'\r' + names);
    });
    QMenu* balances = menuBar()->addMenu(QStringLiteral("Пересчитать балланс"));
    balances->setObjectName(QStringLiteral("balanceMenu"));
    QAction* one = balances->addAction(QStringLiteral("Данного клиента"), this, [this] { recomputeClientBalance(); });
    one->setToolTip(QStringLiteral("В СЛУЧАЕ, ЕСЛИ ПРОГРАММА ПОКАЗЫВЕТ НЕВЕРНЫЕ ДАННЫЕ О БАЛЛАНСЕ КЛИЕНТА НЕОБХОДИМО ЕГО ПЕРЕСЧИТАТЬ"));
    balances->setToolTipsVisible(true);
    // Balance variants are passed as int and cast back to Balances::Variant in
    // recomputeAllBalances.
    balances->addAction(QStringLiteral("Всех клиентов"), this,
                        [this] { recomputeAllBalances(int(Balances::Variant::True)); });
    balances->addAction(QStringLiteral("Всех клиентов без начисления за последний месяц"), this,
                        [this] { recomputeAllBalances(int(Balances::Variant::WithoutLastMonthCharges)); });
    balances->addAction(QStringLiteral("Всех клиентов без начисления и оплаты последнего месяца"), this,
                        [this] { recomputeAllBalances(int(Balances::Variant::WithoutLastMonth)); });
    m_editingActions << balances->menuAction();
    m_balanceMenu = balances;
    QMenu* sort = menuBar()->addMenu(QStringLiteral("Сортировать"));
    sort->setObjectName(QStringLiteral("sortMenu"));
    const struct {
        QString caption;
        QString order;
        bool descending;
    } orders[] = {
        {QStringLiteral("Улица, дом,квартира"), ClientFilter::AddressOrder, false},
        {QStringLiteral("Улица,дом,квартира"), ClientFilter::AddressOrder, true},
        {QStringLiteral("Фамилия,имя,отчество"), ClientFilter::NameOrder, false},
        {QStringLiteral("Фамилия,имя,отчество"), ClientFilter::NameOrder, true},
    };
    for (const auto& o : orders) {
        QAction* a = sort->addAction(o.caption);
        const QString order = o.order;
        const bool descending = o.descending;
        // The order and direction are copied into the lambda, because the array lives only while
        // the menus are being built.
        connect(a, &QAction::triggered, this, [this, order, descending] {
            m_filter.sortBy(order, descending);
            reloadClients();
        });
    }
    m_editingActions << sort->menuAction();
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Настройка программы"));
    QAction* settingsAction = settings->addAction(QStringLiteral("Настройка программы"));
    settingsAction->setObjectName(QStringLiteral("openSettings"));
    connect(settingsAction, &QAction::triggered, this, [this] { openSettings(); });
    m_editingActions << settings->menuAction();
    QMenu* restore = menuBar()->addMenu(QStringLiteral("Восстановление"));
    restore->setObjectName(QStringLiteral("restoreMenu"));
    QAction* errorLog = restore->addAction(QStringLiteral("Лог ошибок"));
    connect(errorLog, &QAction::triggered, this, [this] {
        // The viewer is told whether error trapping is on; when there is no trap instance,
        // trapping counts as off.
        const bool trapOn = ErrorTrap::instance() && ErrorTrap::instance()->isTrapping();
        ErrorLogViewer::show(m_context.programFolder, trapOn, *m_prompter);
    });
    QAction* openLog = restore->addAction(QStringLiteral("Открыть реестр "));
    connect(openLog, &QAction::triggered, this, [this] {
        const QString path = Journal::filePath(m_context.programFolder);
        if (!QFileInfo::exists(path)) {
            m_prompter->inform(QStringLiteral("В настоящий момент файл реестра ") + QDir::toNativeSeparators(path)
                               + QStringLiteral(" отсутствует"));
            return;
        }
        // openUrl returns false when the system has no program for the file.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            m_prompter->error(QStringLiteral("Не найдена программа для просмотра текстовых файлов: ") + QDir::toNativeSeparators(path));
    });
    m_restoreMenu = restore;
    {
        // The conversion of databases of older versions and the copy for the previous version.
        UpgradeCommands::Host h;
        h.window = this;
        h.prompter = [this] { return m_prompter.get(); };
        h.session = [this] { return m_session.get(); };
        h.progress = [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); };
        h.startProgress = [this](const QString& text) { if (m_progress) m_progress->start(text); };
        h.finishProgress = [this] { if (m_progress) m_progress->finish(); };
        // Closing for an upgrade saves state first. If the save fails, the database stays open and
        // false tells UpgradeCommands to stop. On success, the window shows no database and its
        // commands are off.
        h.closeDatabase = [this] {
            if (!saveState(false)) {
                m_prompter->inform(SaveFailure);
                return false;
            }
            closeSession(false);
            setCommandsEnabled(false);
            updateCaption();
            return true;
        };
        h.openDatabase = [this](const QString& path) { return openDatabase(path); };
        h.today = [this] { return m_today; };
        h.databaseFolder = [this] { return m_session ? m_session->folder() : m_context.programFolder; };
        m_upgradeCommands = new UpgradeCommands(std::move(h), this);
        m_upgradeCommands->install(restore);
    }
    m_editingActions << restore->menuAction();
    {
        // Compacting, checking and reorganizing the database file.
        MaintenanceCommands::Host h;
        h.window = this;
        h.prompter = [this] { return m_prompter.get(); };
        h.session = [this] { return m_session.get(); };
        // Maintenance commands get the progress window pointer itself, which may be null.
        h.progress = [this] { return m_progress; };
        h.refresh = [this] { refresh(); };
        // Empties the filter and its edits, then reloads, keeping the current client if it is
        // still listed.
        h.clearFilters = [this] {
            m_filter.clearFields();
            for (QLineEdit* e : std::as_const(m_filterEdits))
                e->clear();
            reloadClients(currentClient());
        };
        h.setCommandsEnabled = [this](bool on) { setCommandsEnabled(on); };
        (new MaintenanceCommands(std::move(h), this))->install(restore);
    }

    // The toolbar is fixed in place. setCommandsEnabled and applyViewOnly switch it as a whole.
    QToolBar* commands = addToolBar(QStringLiteral("Команды"));
    commands->setObjectName(QStringLiteral("commandBar"));
    commands->setMovable(false);
    m_undoAction = commands->addAction(QStringLiteral("Отменить"));
    m_undoAction->setObjectName(QStringLiteral("undo"));
    connect(m_undoAction, &QAction::triggered, this, [this] { undoOrRedo(false); });
    m_redoAction = commands->addAction(QStringLiteral("Вернуть"));
    m_redoAction->setObjectName(QStringLiteral("redo"));
    connect(m_redoAction, &QAction::triggered, this, [this] { undoOrRedo(true); });
    commands->addSeparator();
    QAction* debtsAction = commands->addAction(QStringLiteral("Показать перплаты и недоплаты"));
    debtsAction->setObjectName(QStringLiteral("showDebtsAction"));
    connect(debtsAction, &QAction::triggered, this, [this] { showDebts(); });
    QAction* lumpAction = commands->addAction(QStringLiteral("Принять сумму"));
    lumpAction->setObjectName(QStringLiteral("acceptSum"));
    connect(lumpAction, &QAction::triggered, this, [this] { acceptSum(); });
    // m_periodsAction is the one toolbar entry that stays visible in restricted mode.
    m_periodsAction = commands->addAction(QStringLiteral("Периоды отключения"));
    m_periodsAction->setObjectName(QStringLiteral("periods"));
    connect(m_periodsAction, &QAction::triggered, this, [this] { showPeriods(); });
    m_commandBar = commands;
    QMenu* paymentsMenu = menuBar()->addMenu(QStringLiteral("Оплаты"));
    paymentsMenu->setObjectName(QStringLiteral("paymentsMenu"));
    paymentsMenu->addAction(QStringLiteral("Пренести переплату на следующий месяц"), this, [this] { carryForward(); });
    m_editingActions << paymentsMenu->menuAction();
    m_serviceMenu = menuBar()->addMenu(QStringLiteral("Сервис"));
    m_serviceMenu->setObjectName(QStringLiteral("serviceMenu"));
    // Also the way to the periods in a view-only copy, where the toolbar and the pop-up are off.
    QAction* periods = m_serviceMenu->addAction(QStringLiteral("Периоды отключения"), this, [this] { showPeriods(); });
    periods->setObjectName(QStringLiteral("servicePeriods"));
    {
        // Moving old years out; off in a view-only copy, like the window's other editing menus.
        MoveOutCommands::Host h;
        h.window = this;
        h.prompter = [this] { return m_prompter.get(); };
        h.session = [this] { return m_session.get(); };
        h.progress = [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); };
        h.startProgress = [this](const QString& text) { if (m_progress) m_progress->start(text); };
        h.finishProgress = [this] { if (m_progress) m_progress->finish(); };
        h.changed = [this] { refresh(); };
        QMenu* moveOut = (new MoveOutCommands(h, this))->install(m_serviceMenu);
        // The enabled state is recomputed each time the submenu opens: the entries are off in a
        // view-only window or with a read-only session.
        connect(moveOut, &QMenu::aboutToShow, this, [this, moveOut] {
            const bool editable = !isViewOnly() && !(m_session && m_session->isReadOnly());
            for (QAction* a : moveOut->actions())
                a->setEnabled(editable);
        });
    }
    {
        // Mass changes of client data and bulk disconnection over the client list.
        MassChangesWindow::Host h;
        h.session = [this] { return m_session.get(); };
        h.prompter = [this] { return m_prompter.get(); };
        // Mass changes get the progress window pointer and the client model directly, not through
        // callbacks.
        h.progress = m_progress;
        h.model = m_clientModel;
        h.filter = [this] { return m_filter; };
        h.currentClient = [this] { return currentClient(); };
        h.selectClient = [this](int client) { selectClient(client); };
        h.sortList = [this](int column) { sortByColumn(column); };
        h.refresh = [this] { refresh(); };
        h.setMainEnabled = [this](bool on) { setCommandsEnabled(on); };
        h.offerReconnectionFee = [this](int client) { m_paymentDesk->offerReconnectionFee(client); };
        // Unchecks the periods window's only-disconnected box, if that window exists.
        h.clearDisconnectedMark = [this] {
            if (m_periods)
                m_periods->onlyDisconnectedBox()->setChecked(false);
        };
        h.openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
        h.programFolder = m_context.programFolder;
        (new MassChangesCommands(std::move(h), this, [this] { return !isViewOnly() && m_session && !m_session->isReadOnly(); }))
            ->install(m_serviceMenu);
    }
    m_serviceMenu->addSeparator();
    m_editingActions << m_serviceMenu->menuAction();

    // The Excel menu is filled in two blocks: imports first, then exports.
    m_excelMenu = menuBar()->addMenu(QStringLiteral("Работа с Excel"));
    m_excelMenu->setObjectName(QStringLiteral("excelMenu"));
    m_editingActions << m_excelMenu->menuAction();
    // The spreadsheet imports come first in the menu.
    {
        ImportCommands::Host importHost;
        importHost.window = this;
        importHost.prompter = [this] { return m_prompter.get(); };
        importHost.session = [this] { return m_session.get(); };
        importHost.progress = [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); };
        importHost.startProgress = [this](const QString& text) { if (m_progress) m_progress->start(text); };
        importHost.finishProgress = [this] { if (m_progress) m_progress->finish(); };
        importHost.refresh = [this] { refresh(); };
        importHost.disconnectedMark = [this] { return m_periods && m_periods->onlyDisconnectedBox()->isChecked(); };
        (new ImportCommands(std::move(importHost), this))->install(m_excelMenu);
    }

    // Then the spreadsheet exports.
    {
        ExportCommands::Host h;
        h.window = this;
        h.prompter = [this] { return m_prompter.get(); };
        h.session = [this] { return m_session.get(); };
        h.progressWindow = [this] { return m_progress; };
        h.filter = [this] { return m_filter; };
        h.programFolder = m_context.programFolder;
        (new ExportCommands(std::move(h), this))->install(m_excelMenu);
    }

}

// Replaces the recent databases in the Open menu, and the recent surnames at the end of the
// Service menu, with the lists' current entries. Old actions are removed and then deleted later,
// because openDatabase, started from one of those actions, calls this method while that action's
// signal is still being delivered.
void MainWindow::rebuildRecentMenu()
{
    for (QAction* a : std::as_const(m_recentDbActions))
        m_openMenu->removeAction(a), a->deleteLater();
    m_recentDbActions.clear();
    const QStringList dbs = m_recentDatabases.entries();
    for (const QString& path : dbs) {
        auto* a = new QAction(path, m_openMenu);
        connect(a, &QAction::triggered, this, [this, path] { openDatabase(path); });
        // Each path is inserted just above the separator, so the entries keep the list's order.
        m_openMenu->insertAction(m_recentDbSeparator, a);
        m_recentDbActions << a;
    }
    for (QAction* a : std::as_const(m_recentSurnameActions))
        m_serviceMenu->removeAction(a), a->deleteLater();
    m_recentSurnameActions.clear();
    // The surnames follow the separator that buildMenus added at the end of the Service menu.
    for (const QString& surname : m_recentSurnames.entries()) {
        QAction* a = m_serviceMenu->addAction(surname);
        connect(a, &QAction::triggered, this, [this, surname] {
            // Index 0 is the surname edit. setText does not emit textEdited, so the filter is set
            // and the list is reloaded here.
            m_filterEdits.value(0)->setText(surname);
            m_filter.surname = surname;
            reloadClients();
        });
        m_recentSurnameActions << a;
    }
}

QStringList MainWindow::recentDatabases() const { return m_recentDatabases.entries(); }

// Switches all editing widgets, editing menus, the toolbar and the client menu together. While
// commands are off, the three grids stay usable only for a backup copy, so that its data can still
// be browsed. Enabling is followed by applyViewOnly, which switches the view-only parts off again.
void MainWindow::setCommandsEnabled(bool enabled)
{
    m_commandsEnabled = enabled;
    for (QWidget* w : std::as_const(m_editingWidgets))
        w->setEnabled(enabled);
    for (QAction* a : std::as_const(m_editingActions))
        a->setEnabled(enabled);
    m_commandBar->setEnabled(enabled);
    updateClientMenu();
    for (QTableView* g : {m_clients, m_payments, m_charges})
        g->setEnabled(enabled || (m_session && m_session->isBackupCopy()));
    if (enabled)
        applyViewOnly();
}

// Takes effect only in a view-only window or with a read-only session, and it only disables: the
// month buttons, refresh, the toolbar, the Restore and balance menus, and the client buttons.
void MainWindow::applyViewOnly()
{
    if (!m_context.viewOnly && !(m_session && m_session->isReadOnly()))
        return;
    for (QPushButton* b : std::as_const(m_monthButtons))
        b->setEnabled(false);
    m_refreshButton->setEnabled(false);
    m_commandBar->setEnabled(false);
    m_restoreMenu->setEnabled(false);
    m_balanceMenu->setEnabled(false);
    for (QPushButton* b : std::as_const(m_clientButtons))
        b->setEnabled(false);
}

// The title is the caption word, the user, the native folder and the database file name, plus a
// view-only mark for a read-only session. With no session it is the caption word followed by two
// spaces.
void MainWindow::updateCaption()
{
    const QString user = m_session ? m_session->user() : QString();
    const QString folder = m_session ? QDir::toNativeSeparators(m_session->folder()) : QString();
    setWindowTitle(m_programIni.get(Keys::CaptionWord) + u' ' + user + u' ' + folder
                   + (m_session ? QStringLiteral("VevoR.mdb") : QString())
                   + (m_session && m_session->isReadOnly() ? QStringLiteral(" [только просмотр]") : QString()));
}

// Reads each grid's stored width per column number; a width of 0 hides the column. The Connected
// column of the client list defaults to 28 pixels. Every other column defaults to the larger of
// DefaultColumnWidth and its title's size hint.
void MainWindow::applyColumnWidths()
{
    const struct {
        QTableView* view;
        QString section;
    } grids[] = {{m_clients, Keys::ClientGridWidths}, {m_payments, Keys::PaymentGridWidths}, {m_charges, Keys::ChargeGridWidths}};
    for (const auto& g : grids) {
        const int columns = g.view->model()->columnCount();
        for (int c = 0; c < columns; ++c) {
            // A column never sized by the user is as wide as its title.
            const int def = (g.view == m_clients && c == ClientListModel::Connected)
                                ? 28
                                : std::max(Keys::DefaultColumnWidth, g.view->horizontalHeader()->sectionSizeHint(c));
            setGridColumnWidth(g.view, c, m_programIni.ini().readInt(g.section, QString::number(c), def));
        }
    }
}

// Numbers the grids as the settings and applyCaptions do: 1 is clients, 2 is payments and 3 is
// charges. Any other number gives null.
QTableView* MainWindow::grid(int number) const
{
    return number == 1 ? m_clients : number == 2 ? m_payments : number == 3 ? m_charges : nullptr;
}

// A hidden column counts as width 0, which matches how setGridColumnWidth stores hiding.
int MainWindow::gridColumnWidth(QTableView* view, int column) const
{
    return view->isColumnHidden(column) ? 0 : view->columnWidth(column);
}

void MainWindow::setGridColumnWidth(QTableView* view, int column, int width)
{
    // A width of 0 is how the settings hide a column.
    view->setColumnHidden(column, width <= 0);
    // Visible columns are at least 8 pixels wide, so a stored 3 gives 8.
    if (width > 0)
        view->setColumnWidth(column, std::max(8, width));
}

// Applies the display settings: font and colours for the grids and notes, footer visibility, the
// client-count panel, debtor colouring, search mode, look and column captions. afterOpening calls
// it, and so does the settings window whenever it reports a change.
void MainWindow::applyDisplay()
{
    const DisplaySettings d = DisplaySettings::load(m_programIni.ini());
    QFont font(d.fontName);
    font.setPointSize(d.gridFontSize);
    const QColor background = QColor::fromRgb(DisplaySettings::colour(d.gridColourIndex, 0xFFFFFF));
    const QColor text = QColor::fromRgb(DisplaySettings::colour(d.fontColourIndex, 0x000000));
    for (QWidget* w : std::initializer_list<QWidget*>{m_clients, m_payments, m_charges, m_notes}) {
        w->setFont(font);
        QPalette p = w->palette();
        p.setColor(QPalette::Base, background);
        // Alternate rows use the background made slightly darker, by a factor of 104.
        p.setColor(QPalette::AlternateBase, background.darker(104));
        p.setColor(QPalette::Text, text);
        w->setPalette(p);
    }
    for (FooterBar* f : {m_paymentFooter, m_chargeFooter}) {
        QFont ff = font;
        f->setFont(ff);
        f->setVisible(d.showSums);
    }
    for (QLineEdit* e : std::as_const(m_filterEdits))
        e->setFont(QFont(d.fontName, e->font().pointSize()));
    m_statusPanels[0]->setVisible(d.showClientCount);
    m_statusPanels[0]->setMinimumWidth(d.showClientCount ? 150 : 0);
    m_rowDelegate->debtorColour = QColor::fromRgb(DisplaySettings::colour(d.debtorColourIndex, 0xFF0000));
    // With debtor colouring off, the threshold is cleared, so no row is coloured.
    m_clientModel->setDebtorThreshold(d.colourDebtors ? std::optional<Money>(d.debtorThreshold) : std::nullopt);
    m_clients->viewport()->update();
    // With smart search off, the filter matches exactly from the next reload on.
    m_filter.exact = !d.smartSearch;
    applyLook(d.useSkin ? d.skin : QString());
    applyCaptions();
}

void MainWindow::applyLook(const QString& skin)
{
    // The looks are palettes of the Fusion style; without one the system's palette holds.
    static const QMap<QString, QList<QColor>> looks{
        {QStringLiteral("Desert"), {QColor(0xf3, 0xe9, 0xd2), QColor(0x5a, 0x3e, 0x1b), QColor(0xc8, 0x8a, 0x3a)}},
        {QStringLiteral("Ocean"), {QColor(0xe3, 0xef, 0xf8), QColor(0x12, 0x34, 0x56), QColor(0x2a, 0x7a, 0xb9)}},
        {QStringLiteral("Forest"), {QColor(0xe6, 0xf0, 0xe0), QColor(0x1f, 0x3b, 0x1a), QColor(0x4a, 0x8a, 0x3c)}},
        {QStringLiteral("Graphite"), {QColor(0x4a, 0x4d, 0x52), QColor(0xf0, 0xf0, 0xf0), QColor(0x8a, 0xa4, 0xc8)}},
    };
    // An empty or unknown name restores the style's standard palette.
    if (!looks.contains(skin)) {
        setPalette(QApplication::style()->standardPalette());
        return;
    }
    const QList<QColor>& c = looks.value(skin);
    // Only the window, button, text and highlight roles change; the other roles stay as in the
    // standard palette.
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, c.at(0));
    p.setColor(QPalette::Button, c.at(0).darker(105));
    p.setColor(QPalette::WindowText, c.at(1));
    p.setColor(QPalette::ButtonText, c.at(1));
    p.setColor(QPalette::Highlight, c.at(2));
    setPalette(p);
}

// Reads the column captions from stolb.ini in the program folder. Each caption is applied to its
// grid columns and, where it has one, to the matching filter label.
void MainWindow::applyCaptions()
{
    const IniFile stolb(m_context.programFolder + QStringLiteral("stolb.ini"));
    const auto caption = [&stolb](const char* key) { return FieldCaptions::read(stolb, QString::fromLatin1(key)); };
    const struct {
        const char* key;
        QList<QPair<int, int>> columns; // (grid, column)
        int filterField;                // index into the filter bar, -1 for none
    } places[] = {
        {"fio", {{1, ClientListModel::FullName}}, -1},
        {"familie", {{1, ClientListModel::Surname}}, 0},
        {"ime", {{1, ClientListModel::FirstName}}, -1},
        {"otchestvo", {{1, ClientListModel::Patronymic}}, -1},
        {"ulitca", {{1, ClientListModel::Street}}, 1},
        {"dom", {{1, ClientListModel::House}}, 2},
        {"korpus", {{1, ClientListModel::Block}}, 3},
        {"kvartira", {{1, ClientListModel::Flat}}, 4},
        {"numdog", {{1, ClientListModel::Contract}}, -1},
        {"balans", {{1, ClientListModel::Balance}}, 9},
        {"telef", {{1, ClientListModel::Phone}}, 6},
        {"telemob", {{1, ClientListModel::Mobile}}, 7},
        {"varopl", {{1, ClientListModel::Variant}}, -1},
        {"filial", {{1, ClientListModel::Branch}}, -1},
        {"datpod", {{1, ClientListModel::ConnectedOn}}, -1},
        {"datdog", {{1, ClientListModel::ContractDate}}, -1},
        {"V_CRIP", {{1, ClientListModel::CardNumber}}, -1},
        {"datkondog", {{1, ClientListModel::ContractEnd}}, -1},
        {"god", {{2, PaymentListModel::Year}, {3, ChargeListModel::Year}}, -1},
        {"mes", {{2, PaymentListModel::Month}, {3, ChargeListModel::Month}}, -1},
        {"datpl", {{2, PaymentListModel::Date}}, -1},
        {"abon", {{2, PaymentListModel::Base}, {3, ChargeListModel::Base}}, -1},
        {"dop", {{2, PaymentListModel::Additional}, {3, ChargeListModel::Additional}}, -1},
        {"peni", {{2, PaymentListModel::Penalty}, {3, ChargeListModel::Penalty}}, -1},
        {"numpl", {{2, PaymentListModel::Document}}, -1},
        {"porpl", {{2, PaymentListModel::Way}}, -1},
        {"oper", {{2, PaymentListModel::Operator}}, -1},
        {"datoper", {{2, PaymentListModel::EnteredOn}}, -1},
        {"nazn", {{2, PaymentListModel::Purpose}, {3, ChargeListModel::Purpose}}, -1},
    };
    // A caption that names columns in two grids, as the year, month and amounts do, is set on
    // both.
    for (const auto& place : places) {
        const QString text = caption(place.key);
        for (const auto& [g, column] : place.columns)
            grid(g)->model()->setHeaderData(column, Qt::Horizontal, text);
        if (place.filterField >= 0)
            if (auto* label = qobject_cast<QLabel*>(m_filterLabels.value(place.filterField)))
                label->setText(text);
    }
    m_notes->setPlaceholderText(caption("prim"));
}

// The settings window gets a context of callbacks into this window. The session pointer is taken
// now, so the pages see the session that is open at this moment. Pages are added by
// addSettingsPages.
std::unique_ptr<SettingsWindow> MainWindow::createSettingsWindow()
{
    SettingsContext c;
    c.programFolder = m_context.programFolder;
    c.session = m_session.get();
    c.prompter = m_prompter.get();
    c.displayChanged = [this] { applyDisplay(); };
    c.searchModeChanged = [this] { reloadClients(); };
    c.currencyChanged = [this](const QString& symbol) {
        m_currency = symbol;
        // A new currency redraws the current client, so the last-payment hint shows the new
        // symbol.
        clientChanged();
    };
    c.cacheModeChanged = [this](bool on) { m_cacheMode = on; };
    c.importOldTariffs = [this] {
        if (m_session)
            Tariffs::importOld(*m_session, *m_prompter);
    };
    // A grid number outside 1 to 3 reads as width 0 and is ignored when a width is set.
    c.columnWidth = [this](int g, int column) { return grid(g) ? gridColumnWidth(grid(g), column) : 0; };
    c.setColumnWidth = [this](int g, int column, int width) {
        if (grid(g))
            setGridColumnWidth(grid(g), column, width);
    };
    auto window = std::make_unique<SettingsWindow>(c, this);
    addSettingsPages(*window, c);
    return window;
}

void MainWindow::openSettings()
{
    OperationScope op(QStringLiteral("TForm1.Nastroika"));
    // The settings window is modal and is destroyed when exec returns.
    createSettingsWindow()->exec();
    // Pages may have changed users, tariffs or custom columns.
    if (m_session) {
        reloadClients();
        updateUndoButtons();
    }
}

// Opens the database at program start. In an editable window it may first offer an upgrade of the
// chosen database. StartupOpening then picks and opens a database and reports any message. With a
// session, the progress window is closed before afterOpening, because it would cover the questions
// asked there.
void MainWindow::openAtStartup()
{
    OperationScope op(QStringLiteral("openAtStartup"));
    if (m_progress)
        m_progress->setPosition(20);
    SessionOptions options;
    options.programFolder = m_context.programFolder;
    options.viewOnly = m_context.viewOnly;
    options.clock = m_context.clock;
    // A refused upgrade offer ends the program. The close is queued, so it happens through the
    // event loop after this call returns.
    if (!m_context.viewOnly
        && !m_upgradeCommands->offerAtStartup(StartupOpening::chosenFolder(m_programIni, options.programFolder)
                                              + DatabaseSession::fileName())) {
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    StartupOpening opening = StartupOpening::run(m_programIni, options, true);
    if (m_progress)
        m_progress->setPosition(30);
    // The session may be null here. The window then stays without a database, with commands off.
    m_session = std::move(opening.session);
    if (!opening.message.isEmpty()) {
        if (m_progress)
            m_progress->hide();
        m_prompter->inform(opening.message);
        // The database of the office is still an old Jet file: offer to bring it over.
        if (!m_session && m_jetImport)
            m_jetImport->offerFor(StartupOpening::chosenFolder(m_programIni, m_context.programFolder) + DatabaseSession::fileName());
        if (m_progress)
            m_progress->show();
    }
    if (m_progress)
        m_progress->setPosition(40);
    if (m_session) {
        // What follows may ask (the log-in, a card draft, reminders): the progress window stays
        // on top and would hide those questions.
        if (m_progress)
            m_progress->finish();
        afterOpening();
        m_upgradeCommands->journalAfterOpening();
        // A backup copy is only browsed. afterOpening turned commands on, so they are turned off
        // again.
        if (m_session->isBackupCopy())
            setCommandsEnabled(false);
    }
    m_workingYear->setValue(m_today.year());
    if (m_progress)
        m_progress->setPosition(60);
    updateCaption();
}

// If the users cannot be read, the user enters at once with no rights. If no password is asked,
// logInWithoutPassword sets the user. Otherwise the result of LoginWindow::run is returned; on
// false, afterOpening closes the program.
bool MainWindow::logIn()
{
    OperationScope op(QStringLiteral("login"));
    bool ask = false;
    try {
        ask = Users::askPasswordAtStart(*m_session);
    } catch (const TarvenaError& e) {
        // The users could not be read: nobody is let in, nothing is granted.
        m_session->setLogin(QStringLiteral("@"), UserRights::none());
        m_prompter->failed(e);
        return true;
    }
    if (!ask) {
        Users::logInWithoutPassword(*m_session);
        return true;
    }
    // Until the login window sets a user, the session carries the "@" login with no rights.
    m_session->setLogin(QStringLiteral("@"), UserRights::none());
    return LoginWindow::run(*m_session, *m_prompter, this);
}

// Offers back a card draft left by an ended run and selects the client it saved. Skipped for a
// read-only session or a view-only window.
void MainWindow::restoreCardDraft()
{
    // A card the user was filling in when the program ended is offered again.
    if (m_session->isReadOnly() || m_context.viewOnly)
        return;
    try {
        if (const auto number = ClientCard::restoreDraft(*m_session, *m_prompter, this))
            selectClient(*number);
    } catch (const TarvenaError& e) {
        m_prompter->failed(e);
    }
}

void MainWindow::applyRestrictedMode()
{
    // A user who may change neither clients, charges, statistics, requests nor expenses sees
    // only what taking payments needs.
    const UserRights& r = m_session->rights();
    // Restricted means none of these five rights. It hides the whole menu bar, the client menu and
    // every toolbar entry except the periods action.
    const bool restricted = !(r.has(Right::EditClients) || r.has(Right::EditCharges) || r.has(Right::Statistics)
                              || r.has(Right::EditRequests) || r.has(Right::EditExpenses));
    for (QAction* a : menuBar()->actions())
        a->setVisible(!restricted);
    for (QAction* a : m_clientMenu->actions())
        a->setVisible(!restricted);
    for (QAction* a : m_commandBar->actions())
        a->setVisible(!restricted || a == m_periodsAction);
}

// Lets another user log in without reopening the database. Without password checks on there is no
// login to switch, so the user is told how to turn them on. Otherwise the end of the current
// session is journaled and the login window runs; leaving that window closes the program.
void MainWindow::otherUserSession()
{
    OperationScope op(QStringLiteral("TForm1.OtherUser"));
    if (!m_session)
        return;
    bool ask = false;
    try {
        ask = Users::askPasswordAtStart(*m_session);
    } catch (const TarvenaError& e) {
        m_prompter->failed(e);
        return;
    }
    if (!ask) {
        m_prompter->inform(QStringLiteral(
            "Опция проверки имени пользователя и пароля при входе выключена! Что бы контролировать работу пользователей "
            "включите указанную опцию на странице \"Пароли\" формы настроек"));
        return;
    }
    Journal::write(*m_session, QStringLiteral("Закончил сеанс индентификатор ") + QString::number(m_session->loginNumber()));
    if (!LoginWindow::run(*m_session, *m_prompter, this)) {
        close();
        return;
    }
    updateCaption();
}

void MainWindow::updateUndoButtons()
{
    // The buttons work only with a writable session while commands are on. Both share the tool tip
    // given by Undo::hint.
    const bool usable = m_session && m_commandsEnabled && !m_session->isReadOnly();
    const QString hint = m_session ? Undo::hint(*m_session) : QStringLiteral("Отменить последнее действие");
    // Undo::canUndo is reached only when usable is true, so it never receives a null session.
    m_undoAction->setEnabled(usable && Undo::canUndo(*m_session));
    m_redoAction->setEnabled(usable && Undo::canRedo(*m_session));
    m_undoAction->setToolTip(hint);
    m_redoAction->setToolTip(hint);
}

// Undoes or redoes the last step, and reloads the list only when a step was done. Database errors
// go to failed, other errors are shown as plain messages, and the progress window is closed on
// every path.
void MainWindow::undoOrRedo(bool redo)
{
    OperationScope op(redo ? QStringLiteral("TForm1.Redo") : QStringLiteral("TForm1.Undo"));
    if (!m_session)
        return;
    Progress& progress = m_progress ? static_cast<Progress&>(*m_progress) : Progress::none();
    try {
        const bool done = redo ? Undo::redo(*m_session, *m_prompter, progress) : Undo::undo(*m_session, *m_prompter, progress);
        if (done)
            reloadClients();
    } catch (const DbError& e) {
        m_prompter->failed(e);
    } catch (const TarvenaError& e) {
        m_prompter->inform(e.message());
    }
    if (m_progress)
        m_progress->finish();
    updateUndoButtons();
}

// Reads the custom fields bound to the client, payment and charge tables, in that order. Each
// model gets its fields, and the binding messages are shown. The loop stops after the first table
// whose messages say the register is missing. The payment fields are kept to extend the login
// table; after an early stop they stay empty.
void MainWindow::bindCustomFields()
{
    OperationScope op(QStringLiteral("bindCustomFields"));
    QList<CustomField> oplata;
    for (const QString& table : {QStringLiteral("VevoR"), QStringLiteral("Oplata"), QStringLiteral("Nach")}) {
        const CustomFields::Binding b = CustomFields::bound(m_session->db(), table);
        for (const QString& message : b.messages)
            m_prompter->inform(message);
        if (table == QLatin1String("VevoR"))
            m_clientModel->setCustomFields(b.fields);
        else if (table == QLatin1String("Oplata"))
            m_paymentModel->setCustomFields(oplata = b.fields);
        else
            m_chargeModel->setCustomFields(b.fields);
        if (b.messages.contains(CustomFields::missingRegisterMessage()))
            break; // one notice is enough for a database without the register
    }
    try {
        CustomFields::extendLoginTable(*m_session, oplata);
    } catch (const TarvenaError& e) {
        m_prompter->failed(e);
    }
    // Custom fields change the column count, so the stored widths are applied again.
    applyColumnWidths();
}

// Configures the error trap for this database, if a trap exists: trapping from the program ini,
// the database folder, the status bar as the message sink, and a filler that describes the state
// at the moment of an error.
void MainWindow::connectErrorTrap()
{
    ErrorTrap* trap = ErrorTrap::instance();
    if (!trap)
        return;
    trap->setTrapping(m_programIni.get(Keys::ErrorTrap));
    trap->setDatabaseFolder(m_session ? m_session->folder() : QString());
    trap->setStatusSink([this](const QString& text) { ErrorTrap::showInStatusBar(statusBar(), text); });
    // Fills the user and the active window's name. With a session, it also adds the statements
    // that reproduce the client list, the current client's payments and charges, and the tariffs.
    trap->setContextFiller([this](ErrorRecord::Context& c) {
        c.programUser = m_session ? m_session->user() : QStringLiteral("@");
        c.activeForm = QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QString();
        if (!m_session)
            return;
        ErrorRecord::Statements st;
        const int client = currentClient();
        st.clients = QStringLiteral("SELECT * FROM VevoR") + m_filter.selection(m_today).where + m_filter.orderClause();
        st.payments = QStringLiteral("SELECT * FROM Oplata WHERE Num = %1 ORDER BY cluch DESC").arg(client);
        st.charges = QStringLiteral("SELECT * FROM Nach WHERE Numer = %1 ORDER BY kluch DESC").arg(client);
        st.tariffs = QStringLiteral("SELECT * FROM tarif ORDER BY Num");
        c.database = ErrorRecord::readDatabase(*m_session, st, client, m_currency);
    });
    trap->refreshFatalRecord();
}

// Builds the client list's context menu. The disconnect and reconnect entries are kept in members,
// so updateClientMenu can enable only the one that applies.
void MainWindow::buildClientMenu()
{
    m_clientMenu = new QMenu(m_clients);
    QMenu* menu = m_clientMenu;
    menu->setObjectName(QStringLiteral("clientMenu"));
    QAction* remove = menu->addAction(QStringLiteral("Удалить"), this, [this] { deleteClient(); });
    // The Delete key works in the list itself, with the same question as the entry.
    remove->setShortcut(Qt::Key_Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    // The action is also added to the list, because a shortcut works only on a widget that holds
    // the action. WidgetShortcut limits it to the list when the list has focus.
    m_clients->addAction(remove);
    menu->addAction(QStringLiteral("Изменить"), this, [this] { editClient(); });
    menu->addAction(QStringLiteral("Добавить"), this, [this] { addClient(); });
    menu->addAction(QStringLiteral("Обновить"), this, [this] { refresh(); });
    menu->addSeparator();
    QAction* periods = menu->addAction(QStringLiteral("Периоды отключений"), this, [this] { showPeriods(); });
    periods->setObjectName(QStringLiteral("clientPeriods"));
    m_disconnectToday = menu->addAction(QStringLiteral("Отключить сегодня"), this, [this] { disconnectOrReconnectToday(false); });
    m_reconnectToday = menu->addAction(QStringLiteral("Подключить сегодня"), this, [this] { disconnectOrReconnectToday(true); });
    menu->addAction(QStringLiteral("Пересчитать балланс клиента"), this, [this] { recomputeClientBalance(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Позвонить клиенту"), this, [this] { callClient(); });
    m_clients->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_clients, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The enabled state is recomputed before each popup, from the current client.
        updateClientMenu();
        // The restricted menu mode hides every entry: there is nothing to offer.
        const QList<QAction*> entries = m_clientMenu->actions();
        if (std::none_of(entries.cbegin(), entries.cend(), [](QAction* a) { return a->isVisible() && !a->isSeparator(); }))
            return;
        m_clientMenu->popup(m_clients->viewport()->mapToGlobal(at));
    });
}

void MainWindow::updateClientMenu()
{
    // Editing needs commands on, an editable window and a writable session; otherwise every entry
    // is off.
    const bool editing = m_commandsEnabled && !isViewOnly() && m_session && !m_session->isReadOnly();
    // A view-only copy offers nothing of this menu.
    m_clientMenu->setEnabled(editing);
    for (QAction* a : m_clientMenu->actions())
        a->setEnabled(editing);
    if (!editing)
        return;
    // Only a connected client can be disconnected and only a disconnected one reconnected.
    const int row = m_clientModel->rowOfClient(currentClient());
    // A client not in the list (row -1) has both entries off.
    const bool connected = row >= 0 && m_clientModel->row(row).connected;
    m_disconnectToday->setEnabled(row >= 0 && connected);
    m_reconnectToday->setEnabled(row >= 0 && !connected);
}

void MainWindow::addClient()
{
    OperationScope op(QStringLiteral("TForm1.AddClient"));
    if (!m_session)
        return;
    // ClientCard::add returns the new client's number, which becomes the current row after the
    // reload.
    if (const auto number = ClientCard::add(*m_session, *m_prompter, this))
        reloadClients(*number);
    updateUndoButtons();
}

void MainWindow::editClient()
{
    OperationScope op(QStringLiteral("TForm1.EditClient"));
    const int number = currentClient();
    // Needs a session and a current client; number 0 means no client.
    if (!m_session || number == 0)
        return;
    if (ClientCard::edit(*m_session, *m_prompter, number, this))
        reloadClients(number);
    updateUndoButtons();
}

// Deletes the current client after Clients::remove asks the user. A refusal or an error leaves the
// list as it is.
void MainWindow::deleteClient()
{
    OperationScope op(QStringLiteral("TForm1.DeleteClient"));
    const int number = currentClient();
    if (!m_session || number == 0)
        return;
    const int row = m_clients->currentIndex().row();
    try {
        if (!Clients::remove(*m_session, number, *m_prompter))
            return;
    } catch (const DbError& e) {
        m_prompter->failed(e);
        return;
    } catch (const TarvenaError& e) {
        m_prompter->inform(e.message());
        return;
    }
    // The list moves to the neighbour of the deleted client.
    const int next = row + 1 < m_clientModel->rowCount() ? m_clientModel->row(row + 1).number
                     : row > 0                          ? m_clientModel->row(row - 1).number
                                                        : 0;
    reloadClients(next);
    updateUndoButtons();
}

void MainWindow::callClient()
{
    const int row = m_clientModel->rowOfClient(currentClient());
    if (row < 0)
        return;
    const ClientRow& r = m_clientModel->row(row);
    // Calls the phone number, or the mobile number when no phone is stored.
    ClientCard::call(r.phone.isEmpty() ? r.mobile : r.phone, *m_prompter);
}

void MainWindow::recomputeClientBalance()
{
    OperationScope op(QStringLiteral("Balance"));
    const int number = currentClient();
    if (!m_session || number == 0)
        return;
    try {
        Balances::client(*m_session, number);
    } catch (const TarvenaError& e) {
        m_prompter->failed(e);
        return;
    }
    // The list is reloaded keeping this client, so the list shows the new balance.
    reloadClients(number);
}

// variant is a Balances::Variant passed as int. The run needs exclusive use of the database: a
// non-empty refusal text is shown and nothing runs. The whole window is disabled during the run
// and re-enabled on both paths. The returned state goes to status panel 2.
void MainWindow::recomputeAllBalances(int variant)
{
    OperationScope op(QStringLiteral("BalanceAll"), QString::number(variant));
    if (!m_session)
        return;
    const QString refusal = m_session->exclusiveRefusal();
    if (!refusal.isEmpty()) {
        m_prompter->inform(refusal);
        return;
    }
    Progress& progress = m_progress ? static_cast<Progress&>(*m_progress) : Progress::none();
    if (m_progress)
        m_progress->start(Balances::progressText(0));
    setEnabled(false);
    try {
        const QString state = Balances::all(*m_session, static_cast<Balances::Variant>(variant), progress);
        m_statusPanels[2]->setText(state);
    } catch (const TarvenaError& e) {
        if (m_progress)
            m_progress->finish();
        setEnabled(true);
        // Database errors get the failure report; other errors get a plain message.
        if (dynamic_cast<const DbError*>(&e))
            m_prompter->failed(e);
        else
            m_prompter->inform(e.message());
        return;
    }
    if (m_progress)
        m_progress->finish();
    setEnabled(true);
    reloadClients();
}

// Shows the periods window for the current client, creating it on first use. The window is kept
// for the rest of the run.
void MainWindow::showPeriods()
{
    OperationScope op(QStringLiteral("TForm1.Periods"));
    if (!m_session)
        return;
    ensurePeriodsWindow();
    m_periods->setClient(currentClient());
    m_periods->show();
    m_periods->raise();
}

// An existing window gets the current session and view-only state again, since the session may
// have been replaced. A new window also starts with the filter's connected state. It reloads the
// list when the periods or its connected filter change.
void MainWindow::ensurePeriodsWindow()
{
    if (m_periods) {
        m_periods->setSession(m_session.get());
        m_periods->setViewOnly(m_context.viewOnly || !m_session || m_session->isReadOnly());
        return;
    }
    PeriodsWindow::Context c;
    c.session = m_session.get();
    c.prompter = m_prompter.get();
    c.progress = m_progress;
    c.programFolder = m_context.programFolder;
    c.viewOnly = m_context.viewOnly || !m_session || m_session->isReadOnly();
    m_periods = new PeriodsWindow(c, this);
    m_periods->setWindowFlag(Qt::Window);
    m_periods->setConnectedFilter(m_filter.connected);
    connect(m_periods, &PeriodsWindow::periodsChanged, this, [this](int) { reloadClients(); });
    connect(m_periods, &PeriodsWindow::connectedFilterChanged, this,
            [this](ClientFilter::Connected filter, const QString&) {
                m_filter.connected = filter;
                reloadClients();
            });
}

void MainWindow::rereadClient(int client)
{
    // A payment changes one client's rows and balance: the whole list need not be read again.
    try {
        // Only the current client can be updated in place. If rereadBalance returns false, or a
        // database error is reported, the list is read again keeping that client.
        if (client == currentClient() && m_clientModel->rereadBalance(m_session->db(), client)) {
            clientChanged();
            return;
        }
    } catch (const DbError& e) {
        m_prompter->failed(e);
    }
    reloadClients(client);
}

// Disconnects or reconnects the current client today through the periods window, which is created
// unshown if needed. After a reconnect, the reconnection fee is offered whether or not the list
// changed.
void MainWindow::disconnectOrReconnectToday(bool reconnect)
{
    if (!m_session || currentClient() == 0)
        return;
    ensurePeriodsWindow();
    m_periods->setClient(currentClient());
    if (reconnect ? m_periods->reconnectToday() : m_periods->disconnectToday())
        reloadClients();
    if (reconnect)
        m_paymentDesk->offerReconnectionFee(currentClient());
    updateUndoButtons();
}

void MainWindow::startMaintenance()
{
    if (!m_session || m_session->isReadOnly())
        return;
    // The job gets the database path and today's date. The list is reloaded only when its report
    // says it ran, and a failure shows in status panel 3.
    MaintenanceJob* job = MaintenanceJob::start(m_session->path(), m_today, this);
    connect(job, &MaintenanceJob::completed, this, [this](const MaintenanceJob::Report& report) {
        if (report.ran)
            reloadClients();
    });
    connect(job, &MaintenanceJob::failed, this, [this](const QString& message) {
        m_statusPanels[3]->setText(QStringLiteral("Ежедневное обслуживание базы не выполнено: ") + message);
    });
}

// Runs once a session is set. Display and custom fields come first because they shape the grids;
// login follows, and a refusal queues a close and stops. Then come rights, the card draft, the
// undo buttons, the error trap, the periods window, maintenance and the charge reminder. Finally
// the list is loaded keeping the client saved in the database ini, and commands are turned on.
void MainWindow::afterOpening()
{
    applyDisplay();
    bindCustomFields();
    if (!logIn()) {
        // The user chose to leave the program at the log-in.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    applyRestrictedMode();
    restoreCardDraft();
    updateUndoButtons();
    connectErrorTrap();
    if (m_periods)
        ensurePeriodsWindow();
    startMaintenance();
    remindOfMissingCharge();
    const int selected = m_session->databaseIni().get(Keys::SelectedClient);
    reloadClients(selected);
    setCommandsEnabled(true);
    updateCaption();
}

// Returns true once the database at path is open and shown. Returns false when the Jet import
// claims the path, when the state of the current database cannot be saved (that database stays
// open), or when opening fails (the window is left without a database).
bool MainWindow::openDatabase(const QString& path)
{
    OperationScope op(QStringLiteral("Otkritbazu"), path);
    if (m_jetImport && m_jetImport->offerFor(path))
        return false;
    if (m_session) {
        if (!saveState(false)) {
            m_prompter->inform(SaveFailure);
            return false;
        }
        closeSession(false);
    }
    SessionOptions options;
    options.programFolder = m_context.programFolder;
    options.viewOnly = m_context.viewOnly;
    options.clock = m_context.clock;
    try {
        m_session = DatabaseSession::open(path, options);
    } catch (const TarvenaError& e) {
        showOpenError(e.message());
        return false;
    }
    StartupOpening::remember(m_programIni, *m_session);
    if (const QString notice = m_session->readOnlyNotice(); !notice.isEmpty())
        m_prompter->inform(notice);
    // A newly opened database starts with empty filter fields and the contract box off. The signal
    // blocker stops that box from starting a reload.
    m_filter.clearFields();
    for (QLineEdit* e : std::as_const(m_filterEdits))
        e->clear();
    {
        const QSignalBlocker block(m_activeContract);
        m_activeContract->setChecked(false);
    }
    afterOpening();
    // The recent list records the folder plus VevoR.mdb, not the path as it was given.
    m_recentDatabases.add(QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb"));
    rebuildRecentMenu();
    m_prompter->inform(QStringLiteral("Открыта база ") + QDir::toNativeSeparators(path));
    return true;
}

// Clears all three models, turns commands off and empties the client count before showing the
// message, so no data of the previous database stays on screen.
void MainWindow::showOpenError(const QString& message)
{
    m_clientModel->clear();
    m_paymentModel->clear();
    m_chargeModel->clear();
    setCommandsEnabled(false);
    updateCaption();
    m_statusPanels[0]->setText(QString());
    m_prompter->inform(message);
}

// Reopens the same database file to read it again. The user, rights, session flags and current
// client are kept, and a backup copy is reopened as view-only with commands off. The client model
// is cleared and the periods window detached before the old session is destroyed, so neither holds
// that session.
void MainWindow::refresh()
{
    OperationScope op(QStringLiteral("Refresh"));
    if (!m_session)
        return;
    const QString path = m_session->path();
    const bool backup = m_session->isBackupCopy();
    const int keep = currentClient();
    SessionOptions options;
    options.programFolder = m_context.programFolder;
    options.viewOnly = m_context.viewOnly || backup;
    options.clock = m_context.clock;
    // Reconnecting keeps who is logged in and the switches of this opening.
    const QString user = m_session->user();
    const UserRights rights = m_session->rights();
    const SessionFlags flags = m_session->flags();
    m_clientModel->clear();
    if (m_periods)
        m_periods->setSession(nullptr);
    m_session.reset();
    try {
        m_session = DatabaseSession::open(path, options);
    } catch (const TarvenaError& e) {
        showOpenError(e.message());
        return;
    }
    m_session->setLogin(user, rights);
    m_session->flags() = flags;
    reloadClients(keep);
    setCommandsEnabled(!backup);
}

// Runs only when the reminder is on in the program ini. The kind text picks the month to check:
// "Текущий" means current, "Будущий" means next, and anything else means past. The day is clamped
// to 1..28, so a stored 31 gives 28.
void MainWindow::remindOfMissingCharge()
{
    if (!m_programIni.get(Keys::ChargeReminder))
        return;
    const QString kindText = m_programIni.get(Keys::ChargeReminderKind);
    const ChargeReminder::Kind kind = kindText == QStringLiteral("Текущий") ? ChargeReminder::Kind::Current
                                      : kindText == QStringLiteral("Будущий") ? ChargeReminder::Kind::Next
                                                                             : ChargeReminder::Kind::Past;
    const int day = std::clamp(m_programIni.get(Keys::ChargeReminderDay), 1, 28);
    try {
        if (const auto text = ChargeReminder::check(m_session->db(), ChargeReminder::dueMonth(m_today, kind, day)))
            m_prompter->inform(*text);
    } catch (const DbError&) {
        // Without a journal table there is nothing to remind of.
    }
}

// Needs a session. Except at shutdown, it offers a backup copy without a cancel choice. It then
// journals the end, records the database in the recent list, clears the grids and detaches the
// periods window before destroying the session. Callers save state first.
void MainWindow::closeSession(bool atShutdown)
{
    if (!atShutdown)
        offerBackupCopy(false);
    Journal::write(*m_session, QStringLiteral("Закончил сеанс индентификатор ") + QString::number(m_session->loginNumber()));
    m_recentDatabases.add(QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb"));
    m_recentDatabases.save();
    rebuildRecentMenu();
    m_clientModel->clear();
    m_paymentModel->clear();
    m_chargeModel->clear();
    if (m_periods)
        m_periods->setSession(nullptr);
    m_session.reset();
}

void MainWindow::paintFilterFields()
{
    // A filled field is red, so that a forgotten filter is seen; a balance that is not a number
    // is marked and left out of the search.
    for (qsizetype i = 0; i < m_filterEdits.size(); ++i) {
        QLineEdit* e = m_filterEdits.at(i);
        // The balance field is the last edit, in the same order as filterFields.
        const bool balanceField = i == m_filterEdits.size() - 1;
        if (balanceField && m_filter.balanceIsInvalid()) {
            e->setStyleSheet(QStringLiteral("QLineEdit { background: #fff3b0; border: 1px solid #d08000; }"));
            e->setToolTip(QStringLiteral("Баланс должен быть числом, например -100; поле не участвует в поиске"));
            continue;
        }
        if (balanceField)
            e->setToolTip(QString());
        // A lone minus in the balance field does not count as filled.
        const bool filled = !e->text().trimmed().isEmpty() && !(balanceField && e->text().trimmed() == QLatin1String("-"));
        e->setStyleSheet(filled ? QStringLiteral("QLineEdit { background: #ff9c9c; }") : QString());
    }
}

// Reads the client list with the current filter and keeps a client selected: keepClient when
// given, else the current client, else the first row. It also repaints the filter fields, shows
// the client count with any connection restriction, and moves the sort arrow. On a database error
// the rest of the update is skipped.
void MainWindow::reloadClients(int keepClient)
{
    if (!m_session)
        return;
    OperationScope op(m_filter.exact ? QStringLiteral("Filtr") : QStringLiteral("Poisk"));
    paintFilterFields();
    if (keepClient == 0)
        keepClient = currentClient();
    try {
        m_clientModel->load(m_session->db(), m_filter, m_today);
    } catch (const DbError& e) {
        m_prompter->failed(e);
        return;
    }
    const QString restriction = PeriodsWindow::statusText(m_filter.connected);
    m_statusPanels[0]->setText(QStringLiteral("Клиентов - ") + QString::number(m_clientModel->rowCount())
                               + (restriction.isEmpty() ? QString() : QStringLiteral(". ") + restriction));
    const QString order = m_filter.sortColumn;
    int indicator = -1;
    // The arrow goes to the first column whose sort field equals the filter's. If no column
    // matches, or there is no order, it stays at -1 and no arrow shows.
    for (int c = 0; c < ClientListModel::ColumnCount && !order.isEmpty(); ++c)
        if (ClientListModel::sortColumnOf(c) == order) {
            indicator = c;
            break;
        }
    m_clients->horizontalHeader()->setSortIndicator(indicator, m_filter.sortDescending ? Qt::DescendingOrder
                                                                                       : Qt::AscendingOrder);
    int row = keepClient ? m_clientModel->rowOfClient(keepClient) : -1;
    if (row < 0 && m_clientModel->rowCount() > 0)
        row = 0;
    if (row >= 0)
        m_clients->setCurrentIndex(m_clientModel->index(row, ClientListModel::FullName));
    // clientChanged runs even when the current row did not change, because that client's payments
    // or charges may have changed.
    clientChanged();
}

int MainWindow::currentClient() const
{
    // Number of the client in the current row, or 0 when no row is current.
    const QModelIndex i = m_clients->currentIndex();
    return i.isValid() ? i.data(ClientListModel::NumberRole).toInt() : 0;
}

bool MainWindow::selectClient(int number)
{
    // Returns false, and leaves the selection as it is, when the client is not in the list.
    const int row = m_clientModel->rowOfClient(number);
    if (row < 0)
        return false;
    m_clients->setCurrentIndex(m_clientModel->index(row, ClientListModel::FullName));
    return true;
}

// Loads the current client's payments, charges, balance and notes, or empties them when there is
// no client. It then updates the periods window, both footers, the payment tool tip and status
// panel 3 from the loaded payments.
void MainWindow::clientChanged()
{
    if (!m_session)
        return;
    const int number = currentClient();
    OperationScope::mark(QStringLiteral("TForm1.ADOQuery1AfterScroll"), QString::number(number));
    QString balance;
    try {
        if (number > 0) {
            m_paymentModel->load(m_session->db(), number);
            m_chargeModel->load(m_session->db(), number);
            const int row = m_clientModel->rowOfClient(number);
            const ClientListModel::Row& r = m_clientModel->row(row);
            // A null balance is passed to the hint as an empty string.
            balance = r.balanceNull ? QString() : r.balance.toDisplay();
            m_notes->setPlainText(ClientListModel::notesOf(m_session->db(), number));
        } else {
            m_paymentModel->clear();
            m_chargeModel->clear();
            m_notes->clear();
        }
    } catch (const DbError& e) {
        m_prompter->failed(e);
        return;
    }
    m_notes->setToolTip(m_notes->toPlainText());
    if (m_periods)
        m_periods->setClient(number);
    m_paymentFooter->setTexts(m_paymentModel->footer());
    m_chargeFooter->setTexts(m_chargeModel->footer());
    const LastPaymentHint h = LastPaymentHint::make(m_paymentModel->rows(), balance, m_currency, m_context.clock->now());
    m_payments->setToolTip(h.hint);
    m_statusPanels[3]->setText(h.status);
}

void MainWindow::filterEdited()
{
    // Without a session there is no list to reload; the field text stays in m_filter for the next
    // reload.
    if (m_session)
        m_filterTimer->start();
}

void MainWindow::showFilterFields()
{
    // The fields show the filter the list is read with, restored ones included: a hidden
    // filter would make every search find nothing.
    const QList<FilterField>& fields = filterFields();
    // setText does not emit textEdited, so this fills the edits without writing the filter back or
    // starting a reload.
    for (qsizetype i = 0; i < fields.size() && i < m_filterEdits.size(); ++i)
        m_filterEdits.at(i)->setText(m_filter.*(fields.at(i).member));
    const QSignalBlocker block(m_activeContract);
    m_activeContract->setChecked(m_filter.activeContract);
    m_activeContract->setStyleSheet(m_filter.activeContract ? QStringLiteral("color: red") : QString());
    paintFilterFields();
}

void MainWindow::goToClientList()
{
    // What was typed last is searched before the list takes the keys.
    if (m_filterTimer->isActive()) {
        m_filterTimer->stop();
        reloadClients();
    }
    // Moves focus to the list, first selecting the first row if no row is current.
    if (!m_clients->currentIndex().isValid() && m_clientModel->rowCount() > 0)
        m_clients->setCurrentIndex(m_clientModel->index(0, ClientListModel::FullName));
    m_clients->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::clearFilter()
{
    m_filter.clearFields();
    for (QLineEdit* e : std::as_const(m_filterEdits))
        e->clear();
    {
        const QSignalBlocker block(m_activeContract);
        m_activeContract->setChecked(false);
        m_activeContract->setStyleSheet(QString());
    }
    // Unlike typing, clearing reloads at once, without the timer.
    reloadClients();
}

void MainWindow::sortByColumn(int column)
{
    const QString sortColumn = ClientListModel::sortColumnOf(column);
    // Columns with no sort field are ignored. The direction is left to ClientFilter::sortBy.
    if (sortColumn.isEmpty())
        return;
    m_filter.sortBy(sortColumn);
    reloadClients();
}

QString MainWindow::statusText(int panel) const
{
    // Panels are numbered from 1, so statusText(1) is the client count. Numbers outside 1..4 give
    // an empty string.
    return panel >= 1 && panel <= 4 ? m_statusPanels[panel - 1]->text() : QString();
}

QString MainWindow::paymentHint() const { return m_payments->toolTip(); }
QString MainWindow::notes() const { return m_notes->toPlainText(); }

// Writes the program state and returns false if any part failed: the opened database and current
// client, column widths, row height, window state, filter and recent lists. With atShutdown false,
// as when switching databases, the filter's balance and contract box keep the values stored
// before.
bool MainWindow::saveState(bool atShutdown)
{
    OperationScope op(QStringLiteral("saveState"));
    bool ok = true;
    if (m_session) {
        ok &= StartupOpening::remember(m_programIni, *m_session);
        const int current = currentClient();
        // The current client is stored in the database ini only when the session is writable.
        if (current > 0 && !m_session->isReadOnly())
            m_session->databaseIni().set(Keys::SelectedClient, current);
    }
    const struct {
        QTableView* view;
        QString section;
    } grids[] = {{m_clients, Keys::ClientGridWidths}, {m_payments, Keys::PaymentGridWidths}, {m_charges, Keys::ChargeGridWidths}};
    for (const auto& g : grids)
        for (int c = 0; c < g.view->model()->columnCount(); ++c)
            ok &= m_programIni.ini().writeInt(g.section, QString::number(c), gridColumnWidth(g.view, c));
    ok &= m_programIni.set(Keys::ClientRowHeight, m_clients->verticalHeader()->defaultSectionSize());
    ok &= m_programIni.set(Keys::MainWindowMaximized, isMaximized());
    ClientFilter saved = m_filter;
    if (!atShutdown) {
        // Switching databases keeps the balance limit and the contract box of the last run.
        const ClientFilter previous = ClientFilter::load(m_programIni.ini());
        saved.balance = previous.balance;
        saved.activeContract = previous.activeContract;
    }
    saved.save(m_programIni.ini());
    // Reads back the key "1" of the filter section and compares it with the saved surname; a
    // mismatch counts as a failed save.
    ok &= m_programIni.ini().readString(Keys::FilterSection, QStringLiteral("1")) == saved.surname;
    if (m_session)
        m_recentDatabases.add(QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb"));
    ok &= m_recentDatabases.save();
    ok &= m_recentSurnames.save();
    return ok;
}

// Asks about the backup copy only when BackupCopy::shouldOffer says so. Returns false only for a
// Cancel answer, and Cancel is offered only when withCancel is true. Update errors are shown, and
// the call still returns true.
bool MainWindow::offerBackupCopy(bool withCancel)
{
    if (!m_session || !BackupCopy::shouldOffer(*m_session, m_programIni.get(Keys::RemindOfBackupCopy)))
        return true;
    const Prompter::Answer answer = m_prompter->ask(QStringLiteral("Обновить резервную копию?"),
                                                    withCancel ? Prompter::Choices::YesNoCancel : Prompter::Choices::YesNo);
    if (answer == Prompter::Answer::Cancel)
        return false;
    if (answer == Prompter::Answer::Yes) {
        Progress& progress = m_progress ? static_cast<Progress&>(*m_progress) : Progress::none();
        try {
            BackupCopy::update(*m_session, progress, *m_prompter);
        } catch (const TarvenaError& e) {
            m_prompter->error(e.message());
        }
        if (m_progress)
            m_progress->finish();
    }
    return true;
}

// Cancel at the backup question keeps the window open. A failed save is reported, and the program
// then ends with exit code 1. Otherwise the end of the session is journaled, the session is
// destroyed and the user's card draft is erased.
void MainWindow::closeEvent(QCloseEvent* event)
{
    OperationScope op(QStringLiteral("TForm1.FormClose"));
    // Cancel at the question keeps the window open and the database connected.
    if (!offerBackupCopy(true)) {
        event->ignore();
        return;
    }
    if (!saveState(true)) {
        m_prompter->inform(SaveFailure);
        event->accept();
        QApplication::exit(1);
        return;
    }
    if (m_session) {
        // Read before the session is destroyed, for the draft's ini path below.
        const QString user = m_session->user();
        Journal::write(*m_session, QStringLiteral("Закончил сеанс индентификатор ") + QString::number(m_session->loginNumber()));
        if (m_periods)
            m_periods->setSession(nullptr);
        m_session.reset();
        // The draft of an unsaved client card belongs to this run only.
        IniFile(ProgramFolder::userIniPath(m_context.programFolder, user)).eraseSection(QStringLiteral("old"));
    }
    event->accept();
}

// The password, custom-field, journal, technical and tariff pages need a session; only the columns
// page is added without one.
void MainWindow::addSettingsPages(SettingsWindow& window, const SettingsContext& context)
{
    if (m_session)
        window.addPage(new PasswordsPage(context, &window), QStringLiteral("Пароли"), true);
    window.addPage(new ColumnsPage(context, &window), QStringLiteral("Столбцы"), false);
    if (m_session) {
        auto* fields = new CustomFieldsPage(m_session.get(), *m_prompter, &window);
        // Changed custom fields rebind the models and reload the list.
        connect(fields, &CustomFieldsPage::fieldsChanged, this, [this] {
            bindCustomFields();
            reloadClients();
        });
        window.addPage(fields, QStringLiteral("Конструктор, Клиент-Сбербанк"), true);
        window.addPage(new JournalPage(context, &window), QStringLiteral("Реестр работы"), true);
        window.addPage(new TechnicalPage(context, &window), QStringLiteral("Администрирование"), true);
    }
    if (m_session)
        window.addPage(new TariffsPage(m_session.get(), *m_prompter, &window), QStringLiteral("Тарифы"), true);
}

// Shows the debts window for the current client. Its payMonth hook sets the working year and
// clicks that month's button, so a payment goes the same way as from the month bar; month 1 is
// button 0. Its showMonth hook selects that month in both grids.
void MainWindow::showDebts()
{
    if (!m_session || currentClient() == 0)
        return;
    DebtsWindow::Hooks hooks;
    hooks.payMonth = [this](const Period& p) {
        m_workingYear->setValue(p.year);
        m_monthButtons.at(p.month - 1)->click();
    };
    hooks.showMonth = [this](const Period& p) {
        DebtsWindow::selectMonth(m_payments, p);
        DebtsWindow::selectMonth(m_charges, p);
    };
    hooks.penaltyShown = !m_payments->isColumnHidden(PaymentListModel::Penalty);
    hooks.debtorColour = m_rowDelegate->debtorColour;
    DebtsWindow(*m_session, *m_prompter, currentClient(), std::move(hooks), this).exec();
}

void MainWindow::acceptSum()
{
    if (!m_session)
        return;
    m_paymentDesk->acceptSum(currentClient());
    // After the payment desk takes the sum, the current client's grids are read again.
    clientChanged();
}

// Carries overpayments forward for every listed client into the working year's current month, then
// refreshes the whole session.
void MainWindow::carryForward()
{
    if (!m_session)
        return;
    // The run goes over the client list as filtered, but never over the disconnected clients only.
    if (m_periods)
        m_periods->onlyDisconnectedBox()->setChecked(false);
    QList<int> clients;
    for (int r = 0; r < m_clientModel->rowCount(); ++r)
        clients << m_clientModel->index(r, 0).data(ClientListModel::NumberRole).toInt();
    // The period combines the working year with today's month.
    CarryForwardCommand::run(*m_session, *m_prompter, m_progress, clients, Period{m_workingYear->value(), m_today.month()});
    refresh();
}

// Builds the DocumentCommands host. Each callback reads the window when called; the year range and
// program folder are copied now.
DocumentCommands::Host MainWindow::documentHost()
{
    DocumentCommands::Host h;
    h.window = this;
    h.prompter = [this] { return m_prompter.get(); };
    h.session = [this] { return m_session.get(); };
    h.currentClient = [this] { return currentClient(); };
    h.workingYear = [this] { return m_workingYear->value(); };
    h.setWorkingYear = [this](int year) { m_workingYear->setValue(year); };
    h.today = [this] { return m_today; };
    h.programFolder = m_context.programFolder;
    h.currency = [this] { return m_currency; };
    h.currentPayment = [this]() -> std::optional<DocumentCommands::GridRow> {
        const int r = m_payments->currentIndex().row();
        if (r < 0 || r >= m_paymentModel->rowCount())
            return std::nullopt;
        const PaymentGridRow& row = m_paymentModel->row(r);
        // Months::number turns the row's month into a month number for the period.
        return DocumentCommands::GridRow{row.key, Period{row.year, Months::number(row.month)}};
    };
    h.currentCharge = [this]() -> std::optional<DocumentCommands::GridRow> {
        const int r = m_charges->currentIndex().row();
        if (r < 0 || r >= m_chargeModel->rowCount())
            return std::nullopt;
        const ChargeGridRow& row = m_chargeModel->row(r);
        return DocumentCommands::GridRow{row.key, Period{row.year, Months::number(row.month)}};
    };
    h.listedClients = [this] {
        QList<int> clients;
        for (int r = 0; r < m_clientModel->rowCount(); ++r)
            clients << m_clientModel->index(r, 0).data(ClientListModel::NumberRole).toInt();
        return clients;
    };
    h.penaltyShown = [this] { return gridColumnWidth(m_payments, PaymentListModel::Penalty) >= 1; };
    h.progress = [this]() -> Progress& { return m_progress ? static_cast<Progress&>(*m_progress) : Progress::none(); };
    h.startProgress = [this](const QString& text) { if (m_progress) m_progress->start(text); };
    h.finishProgress = [this] { if (m_progress) m_progress->finish(); };
    // After a document changes data, the current client is reread in place when possible.
    h.changed = [this] { rereadClient(currentClient()); };
    h.minYear = m_workingYear->minimum();
    h.maxYear = m_workingYear->maximum();
    return h;
}
