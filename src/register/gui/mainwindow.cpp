#include "register/gui/mainwindow.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "register/chargelistmodel.h"
#include "register/clientlistmodel.h"
#include "register/gui/footerbar.h"
#include "register/gui/gridpanel.h"
#include "register/gui/guiprompter.h"
#include "register/gui/progresswindow.h"
#include "register/lastpaymenthint.h"
#include "register/paymentlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const QStringList MonthNames{
    QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"), QStringLiteral("Апрель"),
    QStringLiteral("Май"), QStringLiteral("Июнь"), QStringLiteral("Июль"), QStringLiteral("Август"),
    QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};

const QString SaveFailure = QStringLiteral(
    "В процессе записи состояния программы при закрытии произошла ошибка, Операционная система запретила запись в "
    "файлы программы, перенесите папку с программой на несистемный логический диск.");

// Draws the connected flag as a green or red mark.
class ConnectedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        const bool on = index.data(ClientListModel::ConnectedRole).toBool();
        const int d = std::min(option.rect.height(), option.rect.width()) / 2;
        const QRect mark(option.rect.center().x() - d / 2, option.rect.center().y() - d / 2, d, d);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(on ? QColor(0x2e, 0x9d, 0x3a) : QColor(0xc6, 0x28, 0x28));
        p->drawEllipse(mark);
        p->restore();
    }
};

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
    v->setWordWrap(false);
    return v;
}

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
    QString c = QLocale::system().currencySymbol(QLocale::CurrencySymbol);
    // A system without a regional currency (the "C" locale) would leave amounts bare.
    return c.isEmpty() ? QStringLiteral("р.") : c;
}

} // namespace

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
    m_currency = (valuta == QLatin1String("111") ? systemCurrency() : valuta).left(10);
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
    m_clients->setItemDelegateForColumn(ClientListModel::Connected, new ConnectedDelegate(m_clients));
    m_clients->horizontalHeader()->setSectionsClickable(true);
    m_clients->horizontalHeader()->setSortIndicatorShown(true);
    m_clients->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_payments = makeGrid(nullptr, m_paymentModel, QStringLiteral("paymentGrid"));
    m_charges = makeGrid(nullptr, m_chargeModel, QStringLiteral("chargeGrid"));
    m_charges->setColumnHidden(ChargeListModel::Purpose, true);
    m_paymentFooter = new FooterBar(m_payments);
    m_paymentFooter->setObjectName(QStringLiteral("paymentFooter"));
    m_chargeFooter = new FooterBar(m_charges);
    m_chargeFooter->setObjectName(QStringLiteral("chargeFooter"));

    const int fontSize = std::clamp(m_programIni.get(Keys::GridFontSize), 6, 18);
    for (QTableView* g : {m_clients, m_payments, m_charges}) {
        QFont f = g->font();
        f.setPointSize(fontSize);
        g->setFont(f);
    }
    m_clients->verticalHeader()->setDefaultSectionSize(std::max(m_programIni.get(Keys::ClientRowHeight),
                                                                QFontMetrics(m_clients->font()).height() + 4));
    m_panel = new GridPanel(central);
    m_panel->setParts(withFooter(m_clients, nullptr), withFooter(m_payments, m_paymentFooter),
                      withFooter(m_charges, m_chargeFooter));
    layout->addWidget(m_panel, 1);

    m_notes = new QPlainTextEdit(central);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setReadOnly(true);
    m_notes->setMaximumHeight(56);
    m_notes->setPlaceholderText(QStringLiteral("Примечание"));
    layout->addWidget(m_notes);
    buildMonthBar(layout);
    setCentralWidget(central);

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
    tick();

    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(150);
    connect(m_filterTimer, &QTimer::timeout, this, [this] { reloadClients(); });

    buildMenus();
    m_recentDatabases.load();
    m_recentSurnames.load();
    rebuildRecentMenu();

    connect(m_clients->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { clientChanged(); });
    connect(m_clients, &QTableView::doubleClicked, this, [] {});
    connect(m_clients->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sortByColumn(c); });

    m_filter = ClientFilter::load(m_programIni.ini());
    setCommandsEnabled(false);
    resize(1280, 800);
    applyColumnWidths();
    updateCaption();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildFilterBar(QWidget* parent, QBoxLayout* into)
{
    struct Field {
        QString label;
        QString hint;
        QString ClientFilter::*member;
    };
    const QList<Field> fields{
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
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("filterBar"));
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    int col = 0;
    for (const Field& f : fields) {
        auto* label = new QLabel(f.label, bar);
        auto* edit = new QLineEdit(bar);
        edit->setToolTip(f.hint);
        edit->setClearButtonEnabled(true);
        edit->setObjectName(QStringLiteral("filter_") + QString::number(col));
        label->setBuddy(edit);
        grid->addWidget(label, 0, col);
        grid->addWidget(edit, 1, col);
        grid->setColumnStretch(col, f.member == &ClientFilter::surname || f.member == &ClientFilter::street ? 3 : 1);
        const auto member = f.member;
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            m_filter.*member = text.trimmed();
            filterEdited();
        });
        m_filterEdits << edit;
        m_editingWidgets << edit;
        ++col;
    }
    m_activeContract = new QCheckBox(QStringLiteral("С действующим договором"), bar);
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
    grid->addWidget(m_refreshButton, 1, col++);
    m_editingWidgets << m_clearFilter << m_refreshButton;
    into->addWidget(bar);
}

void MainWindow::buildMonthBar(QBoxLayout* into)
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("monthBar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new QLabel(QStringLiteral("Внести оплату за"), bar));
    for (int m = 1; m <= 12; ++m) {
        auto* b = new QPushButton(MonthNames.at(m - 1), bar);
        b->setObjectName(QStringLiteral("month%1").arg(m));
        if (m == m_today.month())
            b->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        l->addWidget(b);
        m_monthButtons << b;
        m_editingWidgets << b;
    }
    l->addSpacing(12);
    m_workingYear = new QSpinBox(bar);
    m_workingYear->setObjectName(QStringLiteral("workingYear"));
    m_workingYear->setToolTip(QStringLiteral("ИЗМЕНИТЬ ГОД С КОТОРЫМ РАБОТАЕТ БАЗА"));
    m_workingYear->setRange(1990, m_today.year() + std::max(0, m_programIni.get(Keys::YearsAhead)));
    m_workingYear->setValue(m_today.year());
    l->addWidget(m_workingYear);
    into->addWidget(bar);
}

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
        const QString start = m_session ? m_session->folder() + QStringLiteral("VevoR.mdb") : QStringLiteral("VevoR.mdb");
        const QString path = m_prompter->chooseOpenFile(QStringLiteral("Сетевую базу"),
                                                        QStringLiteral("Файлы базы (VevoR.mdb)"), start);
        if (!path.isEmpty())
            openDatabase(path);
    });
    m_recentDbSeparator = m_openMenu->addSeparator();
    QAction* showPath = m_openMenu->addAction(QStringLiteral("Показать путь к базе"));
    connect(showPath, &QAction::triggered, this, [this] {
        m_prompter->inform(m_session ? QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb")
                                     : QStringLiteral("База не открыта"));
    });
    QAction* list = m_openMenu->addAction(QStringLiteral("Список соединений с базой"));
    connect(list, &QAction::triggered, this, [this] {
        const QString names = m_session ? LockRegistry::listText(m_session->folder()) : QString();
        m_prompter->inform(QStringLiteral("Сейчас с базой работают клиенты на следующих компьютераx: ") + u'\r' + names);
    });
    m_serviceMenu = menuBar()->addMenu(QStringLiteral("Сервис"));
    m_serviceMenu->setObjectName(QStringLiteral("serviceMenu"));
    m_editingActions << m_serviceMenu->menuAction();
}

void MainWindow::rebuildRecentMenu()
{
    for (QAction* a : std::as_const(m_recentDbActions))
        m_openMenu->removeAction(a), a->deleteLater();
    m_recentDbActions.clear();
    const QStringList dbs = m_recentDatabases.entries();
    for (const QString& path : dbs) {
        auto* a = new QAction(path, m_openMenu);
        connect(a, &QAction::triggered, this, [this, path] { openDatabase(path); });
        m_openMenu->insertAction(m_recentDbSeparator, a);
        m_recentDbActions << a;
    }
    for (QAction* a : std::as_const(m_recentSurnameActions))
        m_serviceMenu->removeAction(a), a->deleteLater();
    m_recentSurnameActions.clear();
    for (const QString& surname : m_recentSurnames.entries()) {
        QAction* a = m_serviceMenu->addAction(surname);
        connect(a, &QAction::triggered, this, [this, surname] {
            m_filterEdits.value(0)->setText(surname);
            m_filter.surname = surname;
            reloadClients();
        });
        m_recentSurnameActions << a;
    }
}

QStringList MainWindow::recentDatabases() const { return m_recentDatabases.entries(); }

void MainWindow::setCommandsEnabled(bool enabled)
{
    m_commandsEnabled = enabled;
    for (QWidget* w : std::as_const(m_editingWidgets))
        w->setEnabled(enabled);
    for (QAction* a : std::as_const(m_editingActions))
        a->setEnabled(enabled);
    for (QTableView* g : {m_clients, m_payments, m_charges})
        g->setEnabled(enabled || (m_session && m_session->isBackupCopy()));
    if (enabled)
        applyViewOnly();
}

void MainWindow::applyViewOnly()
{
    if (!m_context.viewOnly && !(m_session && m_session->isReadOnly()))
        return;
    for (QPushButton* b : std::as_const(m_monthButtons))
        b->setEnabled(false);
    m_refreshButton->setEnabled(false);
}

void MainWindow::updateCaption()
{
    const QString user = m_session ? m_session->user() : QString();
    const QString folder = m_session ? QDir::toNativeSeparators(m_session->folder()) : QString();
    setWindowTitle(m_programIni.get(Keys::CaptionWord) + u' ' + user + u' ' + folder
                   + (m_session ? QStringLiteral("VevoR.mdb") : QString())
                   + (m_session && m_session->isReadOnly() ? QStringLiteral(" [только просмотр]") : QString()));
}

void MainWindow::applyColumnWidths()
{
    const struct {
        QTableView* view;
        QString section;
    } grids[] = {{m_clients, Keys::ClientGridWidths}, {m_payments, Keys::PaymentGridWidths}, {m_charges, Keys::ChargeGridWidths}};
    for (const auto& g : grids) {
        const int columns = g.view->model()->columnCount();
        for (int c = 0; c < columns; ++c) {
            const int def = (g.view == m_clients && c == ClientListModel::Connected) ? 28 : Keys::DefaultColumnWidth;
            g.view->setColumnWidth(c, std::max(8, m_programIni.ini().readInt(g.section, QString::number(c), def)));
        }
    }
}

void MainWindow::openAtStartup()
{
    OperationScope op(QStringLiteral("openAtStartup"));
    if (m_progress)
        m_progress->setPosition(20);
    SessionOptions options;
    options.programFolder = m_context.programFolder;
    options.viewOnly = m_context.viewOnly;
    options.clock = m_context.clock;
    StartupOpening opening = StartupOpening::run(m_programIni, options, true);
    if (m_progress)
        m_progress->setPosition(30);
    m_session = std::move(opening.session);
    if (!opening.message.isEmpty()) {
        if (m_progress)
            m_progress->hide();
        m_prompter->inform(opening.message);
        if (m_progress)
            m_progress->show();
    }
    if (m_progress)
        m_progress->setPosition(40);
    if (m_session) {
        afterOpening();
        if (m_session->isBackupCopy())
            setCommandsEnabled(false);
    }
    m_workingYear->setValue(m_today.year());
    if (m_progress)
        m_progress->setPosition(60);
    updateCaption();
}

void MainWindow::afterOpening()
{
    const int selected = m_session->databaseIni().get(Keys::SelectedClient);
    reloadClients(selected);
    setCommandsEnabled(true);
    updateCaption();
}

bool MainWindow::openDatabase(const QString& path)
{
    OperationScope op(QStringLiteral("Otkritbazu"), path);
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
    m_programIni.set(Keys::LastDatabaseFolder, QDir::toNativeSeparators(m_session->folder()));
    m_filter.clearFields();
    for (QLineEdit* e : std::as_const(m_filterEdits))
        e->clear();
    {
        const QSignalBlocker block(m_activeContract);
        m_activeContract->setChecked(false);
    }
    afterOpening();
    m_recentDatabases.add(QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb"));
    rebuildRecentMenu();
    m_prompter->inform(QStringLiteral("Открыта база ") + QDir::toNativeSeparators(path));
    return true;
}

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
    options.user = m_session->user();
    m_clientModel->clear();
    m_session.reset();
    try {
        m_session = DatabaseSession::open(path, options);
    } catch (const TarvenaError& e) {
        showOpenError(e.message());
        return;
    }
    reloadClients(keep);
    setCommandsEnabled(!backup);
}

void MainWindow::closeSession(bool atShutdown)
{
    Q_UNUSED(atShutdown);
    m_recentDatabases.add(QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb"));
    m_recentDatabases.save();
    rebuildRecentMenu();
    m_clientModel->clear();
    m_paymentModel->clear();
    m_chargeModel->clear();
    m_session.reset();
}

void MainWindow::reloadClients(int keepClient)
{
    if (!m_session)
        return;
    OperationScope op(QStringLiteral("Poisk"));
    if (keepClient == 0)
        keepClient = currentClient();
    try {
        m_clientModel->load(m_session->db(), m_filter, m_today);
    } catch (const DbError& e) {
        m_prompter->error(e.message());
        return;
    }
    m_statusPanels[0]->setText(QStringLiteral("Клиентов - ") + QString::number(m_clientModel->rowCount()));
    const QString order = m_filter.sortColumn;
    int indicator = -1;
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
    clientChanged();
}

int MainWindow::currentClient() const
{
    const QModelIndex i = m_clients->currentIndex();
    return i.isValid() ? i.data(ClientListModel::NumberRole).toInt() : 0;
}

bool MainWindow::selectClient(int number)
{
    const int row = m_clientModel->rowOfClient(number);
    if (row < 0)
        return false;
    m_clients->setCurrentIndex(m_clientModel->index(row, ClientListModel::FullName));
    return true;
}

void MainWindow::clientChanged()
{
    if (!m_refreshOn || !m_session)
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
            balance = r.balanceNull ? QString() : r.balance.toDisplay();
            m_notes->setPlainText(ClientListModel::notesOf(m_session->db(), number));
        } else {
            m_paymentModel->clear();
            m_chargeModel->clear();
            m_notes->clear();
        }
    } catch (const DbError& e) {
        m_prompter->error(e.message());
        return;
    }
    m_notes->setToolTip(m_notes->toPlainText());
    m_paymentFooter->setTexts(m_paymentModel->footer());
    m_chargeFooter->setTexts(m_chargeModel->footer());
    const LastPaymentHint h = LastPaymentHint::make(m_paymentModel->rows(), balance, m_currency, m_context.clock->now());
    m_payments->setToolTip(h.hint);
    m_statusPanels[3]->setText(h.status);
}

void MainWindow::filterEdited()
{
    if (m_session)
        m_filterTimer->start();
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
    reloadClients();
}

void MainWindow::sortByColumn(int column)
{
    const QString sortColumn = ClientListModel::sortColumnOf(column);
    if (sortColumn.isEmpty())
        return;
    m_filter.sortBy(sortColumn);
    reloadClients();
}

QString MainWindow::statusText(int panel) const
{
    return panel >= 1 && panel <= 4 ? m_statusPanels[panel - 1]->text() : QString();
}

QString MainWindow::paymentHint() const { return m_payments->toolTip(); }
QString MainWindow::notes() const { return m_notes->toPlainText(); }

bool MainWindow::saveState(bool atShutdown)
{
    OperationScope op(QStringLiteral("saveState"));
    bool ok = true;
    if (m_session) {
        ok &= m_programIni.set(Keys::LastDatabaseFolder, QDir::toNativeSeparators(m_session->folder()));
        const int current = currentClient();
        if (current > 0 && !m_session->isReadOnly())
            m_session->databaseIni().set(Keys::SelectedClient, current);
    }
    const struct {
        QTableView* view;
        QString section;
    } grids[] = {{m_clients, Keys::ClientGridWidths}, {m_payments, Keys::PaymentGridWidths}, {m_charges, Keys::ChargeGridWidths}};
    for (const auto& g : grids)
        for (int c = 0; c < g.view->model()->columnCount(); ++c)
            ok &= m_programIni.ini().writeInt(g.section, QString::number(c), g.view->columnWidth(c));
    ok &= m_programIni.set(Keys::ClientRowHeight, m_clients->verticalHeader()->defaultSectionSize());
    ClientFilter saved = m_filter;
    if (!atShutdown) {
        // Switching databases keeps the balance limit and the contract box of the last run.
        const ClientFilter previous = ClientFilter::load(m_programIni.ini());
        saved.balance = previous.balance;
        saved.activeContract = previous.activeContract;
    }
    saved.save(m_programIni.ini());
    ok &= m_programIni.ini().readString(Keys::FilterSection, QStringLiteral("1")) == saved.surname;
    if (m_session)
        m_recentDatabases.add(QDir::toNativeSeparators(m_session->folder()) + QStringLiteral("VevoR.mdb"));
    ok &= m_recentDatabases.save();
    ok &= m_recentSurnames.save();
    return ok;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    OperationScope op(QStringLiteral("TForm1.FormClose"));
    if (!saveState(true)) {
        m_prompter->inform(SaveFailure);
        event->accept();
        QApplication::exit(1);
        return;
    }
    if (m_session) {
        const QString user = m_session->user();
        m_session.reset();
        // The draft of an unsaved client card belongs to this run only.
        IniFile(ProgramFolder::userIniPath(m_context.programFolder, user)).eraseSection(QStringLiteral("old"));
    }
    event->accept();
}
