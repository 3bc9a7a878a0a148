/*
 * Builds and runs the client card dialog for adding or changing one client. The constructor lays
 * out the standard fields, the user-defined fields of VevoR and the print and keep-open options,
 * and wires every edit into a per-user draft file so that a crash leaves the typed state behind.
 * Saving turns the fields into a ClientRecord through record() and hands it to Clients::add or
 * Clients::change; after a stored card the dialog either closes or, when adding with keep-open
 * ticked, refills itself with the next proposal. The static add, edit and restoreDraft open a card
 * after the rights check, fill it and return what it stored. Calls and printing go through two
 * replaceable function objects shared by all cards.
 */
#include "register/gui/clientcard.h"

#include "accounting/gui/tariffpicker.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "safety/rights.h"
#include "store/databasesession.h"
#include "store/displaysettings.h"
#include "store/inifile.h"
#include "store/listfile.h"
#include "store/settings.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace {

const QString AddCaption = QStringLiteral("Добавление клиента");
const QString ChangeCaption = QStringLiteral("Изменение данных");

// Shared by every card and empty until setUrlOpener fills it; while empty, call() falls back to
// QDesktopServices::openUrl.
ClientCard::UrlOpener& urlOpener()
{
    static ClientCard::UrlOpener opener;
    return opener;
}

// Shared by every card and empty until setDocumentPrinter fills it; while empty, the "save and
// print" button stays disabled and saveAndPrint skips printing.
ClientCard::DocumentPrinter& documentPrinter()
{
    static ClientCard::DocumentPrinter printer;
    return printer;
}

// 1 … 400, the numbers offered for house, block and flat.
QStringList numbers()
{
    QStringList list;
    for (int n = 1; n <= 400; ++n)
        list << QString::number(n);
    return list;
}

// A caption renamed in stolb.ini (section kolon) replaces the card's own label.
QString caption(const IniFile& stolb, const char* key, const QString& label)
{
    // The label is replaced only when stolb.ini has the key in section kolon; otherwise the
    // built-in label stays.
    const QString k = QString::fromLatin1(key);
    return stolb.contains(QStringLiteral("kolon"), k) ? FieldCaptions::read(stolb, k) : label;
}

QLabel* label(const QString& text, bool mandatory, QWidget* parent)
{
    // Mandatory fields get a red label; the constructor asks for this only for surname and
    // connection date.
    auto* l = new QLabel(text, parent);
    if (mandatory)
        l->setStyleSheet(QStringLiteral("color: red"));
    return l;
}

} // namespace

// m_useDraft is false without a program folder, and every draft write below is then skipped.
ClientCard::ClientCard(DatabaseSession& session, Prompter& prompter, Mode mode, int client, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_prompter(prompter)
    , m_mode(mode)
    , m_client(client)
    , m_draft(session.programFolder(), session.user())
    , m_useDraft(!session.programFolder().isEmpty())
{
    // Labelled with the client number, which is 0 when adding.
    OperationScope op(QStringLiteral("ClientCard"), QString::number(client));
    setObjectName(QStringLiteral("clientCard"));
    setWindowTitle(mode == Mode::Add ? AddCaption : ChangeCaption);
    // The draft holds the last state of the fields; the card starts a new one.
    if (m_useDraft)
        draftWrite(m_draft.start(mode == Mode::Add ? ClientDraft::Mode::Adding : ClientDraft::Mode::Changing, client));

    const QString folder = session.programFolder();
    const IniFile stolb(folder + QStringLiteral("stolb.ini"));
    // Without a program folder the suggestion lists stay empty instead of being read from a path
    // relative to the working directory.
    const auto list = [&folder](const char* file) {
        return folder.isEmpty() ? QStringList() : ListFile::read(folder + QString::fromLatin1(file));
    };

    m_surname = lineField(QStringLiteral("surname"), Clients::widthOf(QStringLiteral("Familie")));
    // Surname, the four name and address combos and the contract number are upper-cased as the
    // user types.
    upperCase(m_surname);
    m_firstName = comboField(QStringLiteral("firstName"), Clients::widthOf(QStringLiteral("Ime")), list("FAO.xxl"), true);
    m_patronymic = comboField(QStringLiteral("patronymic"), Clients::widthOf(QStringLiteral("Otchestvo")), list("OO.xxl"), true);
    m_town = comboField(QStringLiteral("town"), Clients::widthOf(QStringLiteral("Gorod")), list("GO.xxl"), true);
    m_street = comboField(QStringLiteral("street"), Clients::widthOf(QStringLiteral("Ulitca")), list("UO.xxl"), true);
    for (QComboBox* box : {m_firstName, m_patronymic, m_town, m_street})
        upperCase(box->lineEdit());
    // House, block and flat pass sorted = false, so their lists keep numeric order; a text sort
    // would put "10" before "2".
    m_house = comboField(QStringLiteral("house"), Clients::widthOf(QStringLiteral("Dom")), numbers(), false);
    m_block = comboField(QStringLiteral("block"), Clients::widthOf(QStringLiteral("kvartal")), numbers(), false);
    m_flat = comboField(QStringLiteral("flat"), Clients::widthOf(QStringLiteral("kvartira")), numbers(), false);
    // dateField sets the member line edit through the pointer and returns its holder, which also
    // carries the calendar button.
    QWidget* contractDate = dateField(&m_contractDate, QStringLiteral("contractDate"));
    QWidget* connectedOn = dateField(&m_connectedOn, QStringLiteral("connectedOn"));
    QWidget* contractEnd = dateField(&m_contractEnd, QStringLiteral("contractEnd"));
    m_phone = lineField(QStringLiteral("phone"), Clients::widthOf(QStringLiteral("Telef")));
    m_mobile = lineField(QStringLiteral("mobile"), Clients::widthOf(QStringLiteral("telemob")));
    m_contract = lineField(QStringLiteral("contract"), Clients::widthOf(QStringLiteral("Numdog")));
    upperCase(m_contract);
    // The card field is bounded both by the column width and by the six-digit validator below, and
    // the stricter of the two applies.
    m_card = lineField(QStringLiteral("card"), Clients::widthOf(QStringLiteral("datfdog")));
    // Digits only: any other key is ignored.
    m_card->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_card));
    // Width 0 leaves the variant unlimited; it is typed, or filled by pickTariff through the
    // button beside it.
    m_variant = lineField(QStringLiteral("variant"), 0);
    auto* variantButton = new QToolButton(this);
    variantButton->setObjectName(QStringLiteral("variantButton"));
    variantButton->setText(QStringLiteral("…"));
    variantButton->setToolTip(QStringLiteral("Выбрать тариф"));
    connect(variantButton, &QToolButton::clicked, this, &ClientCard::pickTariff);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setTabChangesFocus(true);
    m_notes->setMaximumHeight(80);

    // Each tracked field rewrites its draft entry on every change, so the draft always mirrors the
    // card.
    track(m_surname, ClientDraft::Field::Surname);
    track(m_firstName, ClientDraft::Field::FirstName);
    track(m_patronymic, ClientDraft::Field::Patronymic);
    track(m_town, ClientDraft::Field::Town);
    track(m_street, ClientDraft::Field::Street);
    track(m_house, ClientDraft::Field::House);
    track(m_block, ClientDraft::Field::Block);
    track(m_flat, ClientDraft::Field::Flat);
    track(m_contractDate, ClientDraft::Field::ContractDate);
    track(m_connectedOn, ClientDraft::Field::ConnectedOn);
    track(m_contractEnd, ClientDraft::Field::ContractEnd);
    track(m_phone, ClientDraft::Field::Phone);
    track(m_mobile, ClientDraft::Field::Mobile);
    track(m_contract, ClientDraft::Field::Contract);
    track(m_card, ClientDraft::Field::Card);
    track(m_variant, ClientDraft::Field::Variant);
    // The notes editor is not a line edit, so it is tracked separately through its own signal.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (m_useDraft)
            draftWrite(m_draft.write(ClientDraft::Field::Notes, m_notes->toPlainText()));
    });

    auto* grid = new QGridLayout;
    int row = 0;
    // Each call adds one label and field row and moves to the next row, so the order of the calls
    // below is the order of the rows on the card.
    const auto put = [&](const QString& text, QWidget* field, bool mandatory = false) {
        grid->addWidget(label(text, mandatory, this), row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    };
    put(caption(stolb, "familie", QStringLiteral("Фамилия")), m_surname, true);
    put(caption(stolb, "ime", QStringLiteral("Имя")), m_firstName);
    put(caption(stolb, "otchestvo", QStringLiteral("Отчество")), m_patronymic);
    put(caption(stolb, "filial", QStringLiteral("Город")), m_town);
    put(caption(stolb, "ulitca", QStringLiteral("Улица")), m_street);
    put(caption(stolb, "dom", QStringLiteral("Дом")), m_house);
    put(caption(stolb, "korpus", QStringLiteral("Квартал")), m_block);
    put(caption(stolb, "kvartira", QStringLiteral("Квартира")), m_flat);
    put(caption(stolb, "datdog", QStringLiteral("Дата договора")), contractDate);
    put(caption(stolb, "datpod", QStringLiteral("Дата подключения")), connectedOn, true);
    put(caption(stolb, "telef", QStringLiteral("Телефон")), m_phone);
    put(caption(stolb, "telemob", QStringLiteral("Телефон мобильный")), m_mobile);
    put(caption(stolb, "numdog", QStringLiteral("Номер договора")), m_contract);
    put(caption(stolb, "V_CRIP", QStringLiteral("номер карты DV_CRYPT")), m_card);
    put(caption(stolb, "datkondog", QStringLiteral("Дата окончания договора")), contractEnd);
    {
        auto* variantRow = new QWidget(this);
        auto* h = new QHBoxLayout(variantRow);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(m_variant);
        h->addWidget(variantButton);
        put(caption(stolb, "varopl", QStringLiteral("Вариант оплаты")), variantRow);
    }
    put(caption(stolb, "prim", QStringLiteral("Примечание")), m_notes);

    // The user-defined fields of VevoR, in the order of the register.
    CustomFields::Binding binding;
    // If the custom fields cannot be read, the failure is reported and the card still opens with
    // whatever the binding holds.
    try {
        binding = CustomFields::bound(session.db(), QStringLiteral("VevoR"));
    } catch (const TarvenaError& e) {
        prompter.failed(e);
    }
    for (const CustomField& f : std::as_const(binding.fields)) {
        // The object name is "custom_" followed by the column name, which keeps custom fields
        // apart from the standard field names.
        auto* edit = lineField(QStringLiteral("custom_") + f.name, 0);
        // Money accepts an optional minus, digits and at most four decimals after a dot or a
        // comma: "-12,5" passes, while a fifth decimal is refused. Integer accepts digits only,
        // with no sign; any other type takes up to 255 characters.
        if (f.type == CustomField::Type::Money)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*([.,][0-9]{0,4})?")), edit));
        else if (f.type == CustomField::Type::Integer)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        else
            edit->setMaxLength(255);
        // The name is copied because the lambda outlives the loop variable f.
        const QString name = f.name;
        connect(edit, &QLineEdit::textChanged, this, [this, name](const QString& text) {
            if (m_useDraft)
                draftWrite(m_draft.writeCustom(name, text));
        });
        // m_custom is keyed by column name; fill matches record keys to it case-insensitively.
        m_custom.insert(f.name, edit);
        put(f.shownCaption(), edit);
    }

    m_keepOpen = new QCheckBox(QStringLiteral("не закрывать после сохранения"), this);
    m_keepOpen->setObjectName(QStringLiteral("keepOpen"));
    // Only an added client can keep the card open; closeOrClear ignores the box in change mode.
    m_keepOpen->setVisible(mode == Mode::Add);
    connect(m_keepOpen, &QCheckBox::toggled, this, [this](bool on) {
        if (m_useDraft)
            draftWrite(m_draft.writeKeepOpen(on));
    });

    auto* printBox = new QGroupBox(this);
    auto* printLayout = new QVBoxLayout(printBox);
    m_printChoice = new QButtonGroup(this);
    const struct {
        PrintChoice choice;
        const char* text;
    } choices[] = {{PrintChoice::ContractOnly, "Печатать только договор"},
                   {PrintChoice::ApplicationOnly, "Печатать только заявление"},
                   {PrintChoice::Both, "Печатать заявление и договор"}};
    const SettingsFile programIni(folder + QStringLiteral("Tarvena.ini"));
    // Without a program folder the stored value is 1 and nothing is read from Tarvena.ini.
    const int stored = folder.isEmpty() ? 1 : programIni.get(Keys::ApplicationPrintChoice);
    for (const auto& c : choices) {
        auto* b = new QRadioButton(QString::fromUtf8(c.text), printBox);
        m_printChoice->addButton(b, int(c.choice));
        printLayout->addWidget(b);
        // The button whose id equals the stored value is checked, and Both is also checked when
        // the value is neither 2 nor 3. In the exclusive button group the button checked last
        // stays selected.
        b->setChecked(int(c.choice) == stored || (c.choice == PrintChoice::Both && stored != 2 && stored != 3));
    }
    // The choice is written to Tarvena.ini as soon as it is clicked, not when the card is saved,
    // and never without a program folder.
    connect(m_printChoice, &QButtonGroup::idClicked, this, [folder](int id) {
        if (!folder.isEmpty())
            SettingsFile(folder + QStringLiteral("Tarvena.ini")).set(Keys::ApplicationPrintChoice, id);
    });

    auto* saveButton = new QPushButton(QStringLiteral("Сохранить"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    saveButton->setDefault(true);
    m_saveAndPrint = new QPushButton(QStringLiteral("Сохранить и напечатать"), this);
    m_saveAndPrint->setObjectName(QStringLiteral("savePrint"));
    m_saveAndPrint->setEnabled(bool(documentPrinter()));
    if (!documentPrinter())
        m_saveAndPrint->setToolTip(QStringLiteral("Печать договора и заявления в этой версии недоступна"));
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("close"));
    auto* callButton = new QPushButton(QStringLiteral("Позвонить"), this);
    callButton->setObjectName(QStringLiteral("call"));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(m_saveAndPrint, &QPushButton::clicked, this, [this] { saveAndPrint(); });
    connect(closeButton, &QPushButton::clicked, this, &ClientCard::reject);
    // Dials the landline number, or the mobile number when the landline field is blank.
    connect(callButton, &QPushButton::clicked, this, [this] {
        call(m_phone->text().trimmed().isEmpty() ? m_mobile->text() : m_phone->text(), m_prompter);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(callButton);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(m_saveAndPrint);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_keepOpen);
    layout->addWidget(printBox);
    layout->addLayout(buttons);
}

// A width of 0 leaves the line edit's default maximum length in place.
QLineEdit* ClientCard::lineField(const QString& name, int width)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    if (width > 0)
        edit->setMaxLength(width);
    return edit;
}

// Editable with NoInsert, so typed text never becomes a list entry. Sorted lists are ordered
// case-insensitively. The current index is set to -1 so the field starts empty rather than on the
// first entry. The completer pops up entries that start with the typed text, ignoring case.
QComboBox* ClientCard::comboField(const QString& name, int width, const QStringList& items, bool sorted)
{
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    QStringList entries = items;
    if (sorted)
        std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    box->addItems(entries);
    box->setCurrentIndex(-1);
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    box->completer()->setFilterMode(Qt::MatchStartsWith);
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    if (width > 0)
        box->lineEdit()->setMaxLength(width);
    return box;
}

QWidget* ClientCard::dateField(QLineEdit** edit, const QString& name)
{
    auto* holder = new QWidget(this);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    *edit = new QLineEdit(holder);
    (*edit)->setObjectName(name);
    (*edit)->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    (*edit)->setMaxLength(10);
    auto* pick = new QToolButton(holder);
    pick->setText(QStringLiteral("▾"));
    pick->setToolTip(QStringLiteral("Календарь"));
    pick->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(pick);
    auto* calendar = new QCalendarWidget(menu);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(calendar);
    menu->addAction(action);
    pick->setMenu(menu);
    QLineEdit* target = *edit;
    // Each time the calendar opens it selects the typed date. It selects today when the text is
    // not a date or is not before the open end 31.12.9999, so an open-ended contract opens on
    // today rather than on year 9999.
    connect(menu, &QMenu::aboutToShow, calendar, [calendar, target] {
        const QDate d = Clients::parseDate(target->text());
        calendar->setSelectedDate(d.isValid() && d < Clients::openEnd() ? d : QDate::currentDate());
    });
    // A chosen day is written as "dd.MM.yyyy" and the popup closes; a click and an activation
    // (double click or Enter) do the same.
    const auto choose = [menu, target](const QDate& d) {
        target->setText(Clients::dateText(d));
        menu->close();
    };
    connect(calendar, &QCalendarWidget::activated, menu, choose);
    connect(calendar, &QCalendarWidget::clicked, menu, choose);
    h->addWidget(*edit);
    h->addWidget(pick);
    return holder;
}

// The draft takes the field's text as it is now, not the signal's: an upper-casing edit emits the
// text it replaced after the replacement.
void ClientCard::track(QLineEdit* edit, ClientDraft::Field field)
{
    connect(edit, &QLineEdit::textChanged, this, [this, edit, field] {
        if (m_useDraft)
            draftWrite(m_draft.write(field, edit->text()));
    });
}

void ClientCard::track(QComboBox* box, ClientDraft::Field field)
{
    // editTextChanged covers both typed text and entries picked from the list.
    connect(box, &QComboBox::editTextChanged, this, [this, box, field] {
        if (m_useDraft)
            draftWrite(m_draft.write(field, box->currentText()));
    });
}

// textEdited fires only on user input, not on setText. The replacement therefore does not
// re-trigger itself, and fill() is never upper-cased. The cursor is saved and restored because
// setText moves it to the end.
void ClientCard::upperCase(QLineEdit* edit)
{
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
}

// ok true means the draft write succeeded. Only the first failure is reported, and m_draftFailed
// keeps every later one silent.
void ClientCard::draftWrite(bool ok)
{
    if (ok || m_draftFailed)
        return;
    // Told once: the card works on, only a crash would lose what is typed.
    m_draftFailed = true;
    m_prompter.error(QStringLiteral("Не удалось записать черновик карточки в файл ") + m_draft.path()
                     + QStringLiteral(". Данные будут сохранены в базе только кнопкой \"Сохранить\"."));
}

// Setting the fields fires the tracked signals, so filling also rewrites the draft. The stamp is
// kept so that change() can refuse a row altered by another workstation.
void ClientCard::fill(const ClientRecord& r)
{
    OperationScope op(QStringLiteral("ClientCard::fill"));
    m_stamp = r.stamp;
    m_surname->setText(r.surname);
    m_firstName->setEditText(r.firstName);
    m_patronymic->setEditText(r.patronymic);
    m_town->setEditText(r.town);
    m_street->setEditText(r.street);
    m_house->setEditText(r.house);
    m_block->setEditText(r.block);
    m_flat->setEditText(r.flat);
    m_contractDate->setText(r.contractDate);
    m_connectedOn->setText(r.connectedOn);
    m_contractEnd->setText(r.contractEnd);
    m_phone->setText(r.phone);
    m_mobile->setText(r.mobile);
    m_contract->setText(r.contract);
    m_card->setText(r.card);
    m_variant->setText(r.variant);
    m_notes->setPlainText(r.notes);
    // Each custom field takes the record value whose key matches ignoring case, and becomes empty
    // when none matches. If several keys match, the last one in map order wins.
    for (auto it = m_custom.cbegin(); it != m_custom.cend(); ++it) {
        QString text;
        for (auto v = r.custom.cbegin(); v != r.custom.cend(); ++v)
            if (v.key().compare(it.key(), Qt::CaseInsensitive) == 0)
                text = v.value();
        it.value()->setText(text);
    }
}

// The number is 0 in add mode; in change mode it is the client the card was opened for.
ClientRecord ClientCard::record() const
{
    ClientRecord r;
    r.number = m_mode == Mode::Change ? m_client : 0;
    r.stamp = m_stamp;
    r.surname = m_surname->text();
    r.firstName = m_firstName->currentText();
    r.patronymic = m_patronymic->currentText();
    r.town = m_town->currentText();
    r.street = m_street->currentText();
    r.house = m_house->currentText();
    r.block = m_block->currentText();
    r.flat = m_flat->currentText();
    r.contractDate = m_contractDate->text();
    r.connectedOn = m_connectedOn->text();
    r.contractEnd = m_contractEnd->text();
    r.phone = m_phone->text();
    r.mobile = m_mobile->text();
    r.contract = m_contract->text();
    r.card = m_card->text();
    r.variant = m_variant->text();
    r.notes = m_notes->toPlainText();
    for (auto it = m_custom.cbegin(); it != m_custom.cend(); ++it)
        r.custom.insert(it.key(), it.value()->text());
    return r;
}

void ClientCard::setKeepOpen(bool on) { m_keepOpen->setChecked(on); }

// Returns false when the duplicate question was answered No or the store failed; the error is then
// already reported. On success m_saved holds the client's number.
bool ClientCard::store()
{
    OperationScope op(QStringLiteral("ClientCard::store"));
    const ClientRecord r = record();
    try {
        if (m_mode == Mode::Add) {
            const std::optional<int> number = Clients::add(m_session, r, m_prompter);
            if (!number)
                return false;
            m_saved = number;
        } else {
            if (!Clients::change(m_session, m_client, r, m_prompter))
                return false;
            m_saved = m_client;
        }
    } catch (const Refusal& e) {
        // Missing mandatory fields are the card's own check, told as the questions are.
        if (e.message() == Clients::mandatoryMessage())
            m_prompter.notice(e.message());
        else
            m_prompter.failed(e);
        return false;
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        return false;
    }
    // Emitted once per stored card, so a keep-open add session emits it for each client.
    emit saved(*m_saved);
    return true;
}

bool ClientCard::save()
{
    OperationScope op(QStringLiteral("ClientCard::save"));
    if (!store())
        return false;
    closeOrClear();
    return true;
}

// A failed print is reported but the card still closes or clears, because the client is already
// stored.
bool ClientCard::saveAndPrint()
{
    OperationScope op(QStringLiteral("ClientCard::saveAndPrint"));
    if (!store())
        return false;
    if (documentPrinter()) {
        try {
            // The checked id is int(choice) of the radio button set in the constructor, so it
            // converts back to the PrintChoice.
            documentPrinter()(m_session, m_prompter, *m_saved, PrintChoice(m_printChoice->checkedId()));
        } catch (const TarvenaError& e) {
            m_prompter.failed(e);
        }
    }
    closeOrClear();
    return true;
}

// After a stored card: an added client with "не закрывать после сохранения" ticked leaves the
// card open, emptied for the next one.
void ClientCard::closeOrClear()
{
    // The draft is cleared only when the card closes; clearing for the next client starts a new
    // draft instead.
    if (m_mode == Mode::Add && m_keepOpen->isChecked()) {
        clearForNext();
        return;
    }
    if (m_useDraft)
        m_draft.clear();
    accept();
}

void ClientCard::clearForNext()
{
    OperationScope op(QStringLiteral("ClientCard::clearForNext"));
    setWindowTitle(AddCaption);
    // The tick is read before the draft restarts and the fields are refilled, so it can be put
    // back afterwards and written into the new draft.
    const bool keep = m_keepOpen->isChecked();
    if (m_useDraft)
        draftWrite(m_draft.start(ClientDraft::Mode::Adding, m_saved.value_or(0)));
    ClientRecord next;
    // If no proposal can be made, the failure is reported and the card is filled from an empty
    // record.
    try {
        next = Clients::proposal(m_session);
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    fill(next);
    m_keepOpen->setChecked(keep);
    if (m_useDraft)
        draftWrite(m_draft.writeKeepOpen(keep));
    m_surname->setFocus();
}

// Closing without saving discards the draft, so only a crash leaves one for restoreDraft.
void ClientCard::reject()
{
    OperationScope op(QStringLiteral("ClientCard::reject"));
    if (m_useDraft)
        m_draft.clear();
    QDialog::reject();
}

void ClientCard::pickTariff()
{
    OperationScope op(QStringLiteral("ClientCard::pickTariff"));
    const std::optional<int> chosen = TariffPicker::pick(m_session, m_prompter, this, m_variant->text().toInt());
    if (chosen)
        m_variant->setText(QString::number(*chosen));
}

// The rights check comes before the proposal, so a user without the right sees no card at all. The
// result is the number of the last client stored, possibly after several adds with the card kept
// open, or nullopt if nothing was stored.
std::optional<int> ClientCard::add(DatabaseSession& session, Prompter& prompter, QWidget* parent)
{
    OperationScope op(QStringLiteral("ClientCard::add"));
    const QString refusal = Rights::check(session, Denial::ChangeClients);
    if (!refusal.isEmpty()) {
        prompter.inform(refusal);
        return std::nullopt;
    }
    ClientRecord proposed;
    try {
        proposed = Clients::proposal(session);
    } catch (const TarvenaError& e) {
        prompter.failed(e);
        return std::nullopt;
    }
    ClientCard card(session, prompter, Mode::Add, 0, parent);
    card.fill(proposed);
    card.exec();
    return card.lastSaved();
}

// True when the card stored the client at least once before it closed.
bool ClientCard::edit(DatabaseSession& session, Prompter& prompter, int number, QWidget* parent)
{
    OperationScope op(QStringLiteral("ClientCard::edit"), QString::number(number));
    const QString refusal = Rights::check(session, Denial::ChangeClients);
    if (!refusal.isEmpty()) {
        prompter.inform(refusal);
        return false;
    }
    ClientRecord current;
    try {
        current = Clients::read(session.db(), number);
    } catch (const TarvenaError& e) {
        prompter.failed(e);
        return false;
    }
    ClientCard card(session, prompter, Mode::Change, number, parent);
    card.fill(current);
    card.exec();
    return card.lastSaved().has_value();
}

// Runs only with a program folder and a pending draft. The notice is shown before the rights
// check, so the user learns of the unfinished operation even when it is then discarded.
std::optional<int> ClientCard::restoreDraft(DatabaseSession& session, Prompter& prompter, QWidget* parent)
{
    OperationScope op(QStringLiteral("ClientCard::restoreDraft"));
    if (session.programFolder().isEmpty() || !ClientDraft::pending(session.programFolder(), session.user()))
        return std::nullopt;
    const ClientDraft::Contents draft = ClientDraft(session.programFolder(), session.user()).load();
    prompter.notice(QStringLiteral("Имеется незаконченная операция."));
    // Another user may have logged in since; without the right the draft is of no use to him.
    const QString refusal = Rights::check(session, Denial::ChangeClients);
    if (!refusal.isEmpty()) {
        prompter.inform(refusal);
        ClientDraft(session.programFolder(), session.user()).clear();
        return std::nullopt;
    }
    // A draft started while changing reopens in change mode for the same client; any other draft
    // reopens as an add.
    const Mode mode = draft.mode == ClientDraft::Mode::Changing ? Mode::Change : Mode::Add;
    ClientCard card(session, prompter, mode, draft.client, parent);
    card.fill(draft.record);
    // The keep-open tick is restored only for an add, matching its visibility.
    card.setKeepOpen(mode == Mode::Add && draft.keepOpen);
    card.exec();
    return card.lastSaved();
}

bool ClientCard::call(const QString& phone, Prompter& prompter)
{
    OperationScope op(QStringLiteral("ClientCard::call"), phone);
    const QString url = Clients::callUrl(phone);
    // An empty request means the number held no digit.
    if (url.isEmpty()) {
        prompter.inform(Clients::noPhoneMessage());
        return false;
    }
    // The replaceable opener, when set, takes the place of the desktop's URL handler; a false
    // result means no program took the call.
    const bool taken = urlOpener() ? urlOpener()(QUrl(url)) : QDesktopServices::openUrl(QUrl(url));
    if (!taken)
        prompter.error(Clients::callFailedMessage(phone.trimmed()));
    return taken;
}

// Replaces the opener for every card, including cards that are already open.
void ClientCard::setUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

// Takes effect for cards built afterwards; a card already open keeps the enabled state of its
// button but prints through the new printer.
void ClientCard::setDocumentPrinter(DocumentPrinter printer) { documentPrinter() = std::move(printer); }
