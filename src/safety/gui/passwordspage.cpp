/*
 * Builds the settings page where the database's users are listed with their rights, and where the
 * password-at-start question and the second-copy permission are set. The constructor lays out the
 * widgets and wires them up, then calls reload. reload fills the grid from the session and
 * re-selects the previous user, and selecting a row makes showRights tick that user's right boxes.
 * Every user action goes through attempt, which runs the change, reports a refusal or failure, and
 * then calls reload so the page always shows what was stored. The second-copy box is the only
 * control that works without a database: it writes an ini file in the program folder.
 */
#include "safety/gui/passwordspage.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/users.h"
#include "store/databasesession.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Built once on the first call. The order of this list is the order of the check boxes on the page
// and of m_rightBoxes.
const QList<QPair<Right, QString>>& rightCaptions() {
    static const QList<QPair<Right, QString>> captions{
        {Right::EnterPayments, QStringLiteral("Разрешено вносить новые оплаты")},
        {Right::EditOwnPayments,
         QStringLiteral(
             "Разрешено изменять/удалять записи оплаты, внесенные данным пользователем")},
        {Right::EditOthersPayments,
         QStringLiteral(
             "Разрешено изменять/удалять записи оплаты, внесенные другими пользователями")},
        {Right::EditCharges, QStringLiteral("Разрешено изменять таблицу начислений")},
        {Right::EditClients, QStringLiteral("Разрешено редактировать данные клиентов")},
        {Right::Statistics, QStringLiteral("Разрешен доступ к статистике")},
        {Right::EditPeriods, QStringLiteral("Разрешено редактировать таблицу отключений клиентов")},
        {Right::EditRequests,
         QStringLiteral("Разрешено редактировать таблицу заявок и таблицу оборудования клиентов")},
        {Right::EditExpenses, QStringLiteral("Разрешено редактировать таблицу расходных ордеров")},
    };
    return captions;
}

const QString SecondCopyCaption =
    QStringLiteral("Разрешить запускать второй экземпляр программы на этом компьютере (нельзя "
                   "открывать одну и ту же базу двумя "
                   "экземплярами программы на одном компьютере, это ведет к выходу базы из строя. "
                   "Включайте эту опцию только в случае, если "
                   "используете разные базы разными экземплярами программы)");
} // namespace

PasswordsPage::PasswordsPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_grid(new QTableWidget(0, 2, this))
    , m_askAtStart(new QCheckBox(QStringLiteral("Запрашивать пароль при входе"), this))
    , m_secondCopy(new QCheckBox(this))
    , m_add(new QPushButton(QStringLiteral("Добавить пользователя"), this))
    , m_delete(new QPushButton(QStringLiteral("Удалить пользователя"), this))
    , m_setPassword(new QPushButton(QStringLiteral("Задать пароль"), this))
    , m_warning(new QLabel(
          QStringLiteral(
              "Внимание! Обязательно запомните пароль пользователя \"Администратор\", в противном "
              "случае, при включенной опции \"Запрашивать пароль при входе\", Вы не войдете на эту "
              "страницу"),
          this)) {
    setObjectName(QStringLiteral("passwordsPage"));
    // The default asker is a masked input box. Cancel gives nullopt, while OK with an empty field
    // gives an empty string, which callers treat as a real answer. setPasswordAsker can replace
    // it.
    m_askPassword = [this](const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, Prompter::questionTitle(), prompt,
                                                   QLineEdit::Password, {}, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };

    m_grid->setObjectName(QStringLiteral("users"));
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("Имя пользователя"), QStringLiteral("Пароль")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 180);
    m_add->setObjectName(QStringLiteral("addUser"));
    m_delete->setObjectName(QStringLiteral("deleteUser"));
    m_setPassword->setObjectName(QStringLiteral("setPassword"));
    m_askAtStart->setObjectName(QStringLiteral("askPassword"));
    m_secondCopy->setObjectName(QStringLiteral("CheckBox19"));
    m_warning->setObjectName(QStringLiteral("warning"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: red"));

    auto* rights = new QGroupBox(this);
    auto* rightsLayout = new QVBoxLayout(rights);
    // Each box is named from the numeric value of its right. Its clicked signal, which only a
    // user's click emits and setChecked does not, saves the whole set of rights.
    for (const auto& [right, caption] : rightCaptions()) {
        auto* box = new QCheckBox(caption, rights);
        box->setObjectName(QStringLiteral("zu%1").arg(int(right)));
        rightsLayout->addWidget(box);
        m_rightBoxes.append({right, box});
        connect(box, &QCheckBox::clicked, this, [this] { rightClicked(); });
    }
    rightsLayout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_setPassword);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(m_grid, 1);
    left->addLayout(buttons);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(rights, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_warning);
    layout->addWidget(m_askAtStart);
    // The caption is too long for one line, and a check box cannot wrap its own text.
    m_secondCopy->setAccessibleName(SecondCopyCaption);
    auto* secondCopyCaption = new QLabel(SecondCopyCaption, this);
    secondCopyCaption->setObjectName(QStringLiteral("CheckBox19Caption"));
    secondCopyCaption->setWordWrap(true);
    // The filter is installed only on this label, which is how a click on the caption reaches
    // eventFilter below.
    secondCopyCaption->installEventFilter(this);
    auto* secondCopyRow = new QHBoxLayout;
    secondCopyRow->addWidget(m_secondCopy, 0, Qt::AlignTop);
    secondCopyRow->addWidget(secondCopyCaption, 1);
    layout->addLayout(secondCopyRow);

    connect(m_grid, &QTableWidget::itemSelectionChanged, this, [this] { showRights(); });
    connect(m_add, &QPushButton::clicked, this, [this] { addUser(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteUser(); });
    connect(m_setPassword, &QPushButton::clicked, this, [this] { setPassword(); });
    connect(m_askAtStart, &QCheckBox::clicked, this, [this](bool on) { askAtStartClicked(on); });
    connect(m_secondCopy, &QCheckBox::clicked, this, [this](bool on) { secondCopyClicked(on); });

    // Fills the page before it is first shown, so the grid, the boxes and their enabled states
    // already match the session.
    reload();
}

// Acts on the release of the mouse button, the moment a check box itself toggles. The box's
// click() emits clicked, so the setting is written through secondCopyClicked exactly as if the box
// had been clicked. A disabled box ignores the caption too.
bool PasswordsPage::eventFilter(QObject* watched, QEvent* event) {
    // A click on the caption works the box, as a check box's own text would.
    if (event->type() == QEvent::MouseButtonRelease && watched != m_secondCopy &&
        m_secondCopy->isEnabled())
        m_secondCopy->click();
    return QWidget::eventFilter(watched, event);
}

// The folder is joined without a separator, so programFolder must already end with one.
QString PasswordsPage::iniPath() const {
    return m_context.programFolder + QStringLiteral("Tarvena.ini");
}

// Returns nullptr for a right that has no box, meaning one that is not in rightCaptions.
QCheckBox* PasswordsPage::rightBox(Right right) const {
    for (const auto& [r, box] : m_rightBoxes)
        if (r == right)
            return box;
    return nullptr;
}

void PasswordsPage::reload() {
    OperationScope op(QStringLiteral("PasswordsPage::reload"));
    // Remembered before the grid is cleared, so the same user can be selected again after the
    // refill.
    const QString selected = selectedLogin();
    {
        // Blocking stops the selection change from clearing from calling showRights on a
        // half-built grid.
        const QSignalBlocker block(m_grid);
        m_grid->setRowCount(0);
    }
    // The program folder's setting: unchecked when the key was never written.
    const SettingsFile ini(iniPath());
    {
        const QSignalBlocker block(m_secondCopy);
        // The box is ticked only when the key exists and its value is true; a missing key reads as
        // unchecked.
        m_secondCopy->setChecked(
            ini.ini().contains(Keys::SecondCopyMayEdit.section, Keys::SecondCopyMayEdit.key) &&
            ini.get(Keys::SecondCopyMayEdit));
    }

    const bool haveDatabase = m_context.session != nullptr;
    for (QWidget* w : {static_cast<QWidget*>(m_grid), static_cast<QWidget*>(m_askAtStart),
                       static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_delete),
                       static_cast<QWidget*>(m_setPassword)})
        w->setEnabled(haveDatabase);
    // With no database the grid is already empty, so showRights finds no selection and unticks and
    // disables every right box.
    if (!haveDatabase) {
        showRights();
        return;
    }
    QList<Users::UserRow> rows;
    // If the list fails, rows stays empty and the grid is left empty rather than stale; the error
    // is shown through the prompter.
    try {
        rows = Users::list(*m_context.session);
        const QSignalBlocker block(m_askAtStart);
        m_askAtStart->setChecked(Users::askPasswordAtStart(*m_context.session));
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
    }
    {
        const QSignalBlocker block(m_grid);
        m_grid->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            auto* login = new QTableWidgetItem(rows.at(i).login);
            // Each login cell keeps its row's index in the list under Qt::UserRole.
            login->setData(Qt::UserRole, QVariant::fromValue(i));
            auto* password = new QTableWidgetItem(
                rows.at(i).hasPassword ? QStringLiteral("задан") : QStringLiteral("не задан"));
            m_grid->setItem(i, 0, login);
            m_grid->setItem(i, 1, password);
        }
    }
    // Falls back to the first row when the previous user is gone. For example, after deleting the
    // selected user the first user becomes current. The explicit showRights below covers the case
    // where nothing gets selected at all.
    if (!selectLogin(selected) && !rows.isEmpty())
        m_grid->selectRow(0);
    showRights();
}

// The grid selects whole rows, so the selection holds both cells of a row; only the login cell is
// read. An empty string means no selection.
QString PasswordsPage::selectedLogin() const {
    const QList<QTableWidgetItem*> items = m_grid->selectedItems();
    for (QTableWidgetItem* item : items)
        if (item->column() == 0)
            return item->text();
    return {};
}

// An empty login never matches, so reload's fallback to row 0 takes over. Every row has a column-0
// item because reload sets both cells.
bool PasswordsPage::selectLogin(const QString& login) {
    if (login.isEmpty())
        return false;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        if (m_grid->item(row, 0)->text() == login) {
            m_grid->selectRow(row);
            return true;
        }
    }
    return false;
}

// The rights are read afresh from the database on each call, not kept on the page. A login that is
// no longer listed shows no rights.
void PasswordsPage::showRights() {
    const QString login = selectedLogin();
    UserRights rights = UserRights::none();
    if (!login.isEmpty() && m_context.session) {
        try {
            for (const Users::UserRow& r : Users::list(*m_context.session))
                if (r.login == login)
                    rights = r.rights;
        } catch (const TarvenaError& e) {
            m_context.prompter->failed(e);
        }
        // The administrator keeps every right whatever the row says.
        if (login == Users::Administrator)
            rights = UserRights::all();
    }
    for (const auto& [right, box] : m_rightBoxes) {
        const QSignalBlocker block(box);
        // Boxes are enabled only while a user is selected; with nothing selected they are all
        // unticked and disabled.
        box->setChecked(rights.has(right));
        box->setEnabled(!login.isEmpty());
    }
}

// reload runs whether the change succeeded or not. After a refused change the boxes and the grid
// therefore return to what is actually stored.
void PasswordsPage::attempt(const std::function<void()>& change) {
    try {
        change();
    } catch (const Refusal& e) {
        m_context.prompter->inform(e.message());
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
    }
    reload();
}

void PasswordsPage::rightClicked() {
    const QString login = selectedLogin();
    if (login.isEmpty() || !m_context.session)
        return;
    OperationScope op(QStringLiteral("PasswordsPage::rights"), login);
    UserRights rights = UserRights::none();
    // The whole set is rebuilt from every box, not just the one that was clicked. For the
    // administrator, unticking a box sends every right but that one. After the reload, showRights
    // ticks all the boxes again whatever was stored.
    for (const auto& [right, box] : m_rightBoxes)
        rights.set(right, box->isChecked());
    attempt([&] { Users::setRights(*m_context.session, login, rights); });
}

void PasswordsPage::addUser() {
    if (!m_context.session)
        return;
    OperationScope op(QStringLiteral("PasswordsPage::addUser"));
    const std::optional<QString> name = m_context.prompter->askText(
        QStringLiteral("Введите имя нового пользователя и нажмите кнопку \"ОК\""), {});
    // Cancelling, an empty name or any spelling of the administrator's name in another case ends
    // the operation silently, before a password is asked for.
    if (!name || name->isEmpty() || name->compare(Users::Administrator, Qt::CaseInsensitive) == 0)
        return;
    const std::optional<QString> password = m_askPassword(
        QStringLiteral("Введите пароль для нового пользователя и нажмите кнопку \"ОК\""));
    // Only cancelling stops here; an empty password is passed on.
    if (!password)
        return;
    bool added = false;
    attempt([&] { added = Users::addUser(*m_context.session, *name, *password); });
    // The new user is selected only after attempt's reload, which has already re-selected the old
    // user.
    if (added)
        selectLogin(*name);
}

void PasswordsPage::deleteUser() {
    const QString login = selectedLogin();
    if (login.isEmpty() || !m_context.session)
        return;
    OperationScope op(QStringLiteral("PasswordsPage::deleteUser"), login);
    attempt([&] { Users::deleteUser(*m_context.session, login); });
}

void PasswordsPage::setPassword() {
    const QString login = selectedLogin();
    if (login.isEmpty() || !m_context.session)
        return;
    OperationScope op(QStringLiteral("PasswordsPage::setPassword"), login);
    const std::optional<QString> password =
        m_askPassword(QStringLiteral("Введите новый пароль пользователя \"") + login +
                      QStringLiteral("\" и нажмите кнопку \"ОК\" (пустой пароль снимает пароль)"));
    if (!password)
        return;
    attempt([&] { Users::setPassword(*m_context.session, login, *password); });
}

void PasswordsPage::askAtStartClicked(bool on) {
    if (!m_context.session)
        return;
    OperationScope op(QStringLiteral("PasswordsPage::askPassword"),
                      on ? QStringLiteral("1") : QStringLiteral("0"));
    attempt([&] { Users::setAskPasswordAtStart(*m_context.session, on); });
}

// Works without a session, because the setting lives in the program folder's ini file rather than
// in the database.
void PasswordsPage::secondCopyClicked(bool on) {
    OperationScope op(QStringLiteral("PasswordsPage::secondCopy"),
                      on ? QStringLiteral("1") : QStringLiteral("0"));
    SettingsFile ini(iniPath());
    if (!ini.set(Keys::SecondCopyMayEdit, on))
        m_context.prompter->error(QStringLiteral("Не удалось записать файл настроек ") + iniPath());
    // reload re-reads the file, so if the write failed the box goes back to the value the file
    // actually holds.
    reload();
}
