/*
 * A modal dialog with six tabs for the texts and options that the receipt, the cash orders, the
 * warning letter, the contract and the application print with. Fields are made by text and tick,
 * which write every user change into Tarvena.ini at once and add a loader to the page's list in
 * m_loaders; load runs a page's loaders with m_loading set, so filling the fields never writes
 * them back. The receipt page also edits the next document number through DocumentCounter, stored
 * only when the editing ends or the window closes. The warning and contract pages show a sample
 * built from the current client, and database errors go through guarded, which tells them and
 * closes a shown window.
 */
#include "documents/gui/printsettingswindow.h"

#include "common/errors.h"
#include "common/money.h"
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "register/clients.h"
#include "store/databasesession.h"
#include "store/legacytext.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shown to the user when "Писать долг" is switched on.
QString debtNotice()
{
    return QStringLiteral(
        "Поскольку долг это понятие относительное, и зависит от многих факторов, которые при написании программы учесть "
        "невозможно, то вычисление его происходит путем вычитания из суммы в квитанции, тарифа абонентской платы в "
        "текущем месяце, это очень упрощенная схема подсчета и она не всегда может быть правильной, Вы печатаете долг в "
        "квитанции на свой страх и риск. Долг печатается только при печати квитанции на весь долг, в остальных случаях, "
        "это бессмысленно.");
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

QPushButton* button(const QString& text, QWidget* parent)
{
    // Not auto-default, so Enter in a line edit presses no button of the pages.
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// A page that keeps its fields at their natural size and scrolls on small screens.
QWidget* scrolled(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidget(content);
    // Resizable content widens with the window, and the area scrolls when the window is smaller
    // than the content's natural size.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

// The cash receipt order's template in rep/.
QString cashOrderTemplate()
{
    return QStringLiteral("porder.html");
}

} // namespace

// All pages are built first, so every page's loader list is complete before the loading loop below
// runs.
PrintSettingsWindow::PrintSettingsWindow(Host host, QWidget* parent) : QDialog(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("printSettings"));
    setWindowTitle(QStringLiteral("Настройка платежного документа"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(scrolled(receiptPage()), QStringLiteral("Настройка квитанции, чека"));
    m_tabs->addTab(scrolled(cashOrderPage()), QStringLiteral("Настройка приходного ордера"));
    m_tabs->addTab(scrolled(expenseOrderPage()), QStringLiteral("Настройка расходного ордера"));
    m_tabs->addTab(scrolled(warningPage()), QStringLiteral("Настройка предупреждения"));
    m_tabs->addTab(scrolled(contractPage()), QStringLiteral("Настройка договора"));
    m_tabs->addTab(scrolled(applicationPage()), QStringLiteral("Настройка заявления"));
    layout->addWidget(m_tabs);
    // The warning page is reloaded on each visit, because its sample follows the current client of
    // the main window.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == WarningPage)
            guarded([this] { load(WarningPage); });
    });
    // Relies on the Page values running from ReceiptPage to ApplicationPage without gaps and
    // matching the tab order, as the tab index is compared with WarningPage above.
    for (int page = ReceiptPage; page <= ApplicationPage; ++page)
        load(Page(page));
    m_tabs->setUsesScrollButtons(false);
    resize(1180, 720);
}

Prompter& PrintSettingsWindow::prompter() const
{
    // The host's prompter function must be set and return a prompter; it is called anew for every
    // message.
    return *m_host.prompter();
}

void PrintSettingsWindow::run()
{
    // Always opens at the receipt tab, whatever tab was open when it last closed.
    m_tabs->setCurrentIndex(ReceiptPage);
    exec();
}

void PrintSettingsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing reloads the receipt page, as the next number may have moved since, and the
    // warning page when it is the current tab.
    guarded([this] {
        load(ReceiptPage);
        if (m_tabs->currentIndex() == WarningPage)
            load(WarningPage);
    });
}

void PrintSettingsWindow::done(int result)
{
    // Closing the window ends the editing of the number as leaving the field does.
    if (m_numberEdited)
        guarded([this] { storeNumber(); });
    QDialog::done(result);
}

// Only TarvenaError is caught; before the window is shown the failure is only told, after that it
// also closes the window as rejected.
void PrintSettingsWindow::guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TarvenaError& e) {
        prompter().failed(e);
        if (isVisible())
            QDialog::done(Rejected);
    }
}

void PrintSettingsWindow::write(const std::function<bool(SettingsFile&)>& store)
{
    // Loaders set fields through calls that emit change signals; this check keeps those from
    // writing the values just read back into the file.
    if (m_loading)
        return;
    // The file is opened anew for every change; programFolder is joined to the file name without a
    // separator, so it must end with one.
    SettingsFile ini(m_host.programFolder + QStringLiteral("Tarvena.ini"));
    if (!store(ini))
        prompter().error(QStringLiteral("Не удалось записать настройку в файл ")
                         + QDir::toNativeSeparators(m_host.programFolder + QStringLiteral("Tarvena.ini")));
}

QLineEdit* PrintSettingsWindow::text(Page page, const StringKey& key, int maxLength)
{
    auto* field = new QLineEdit;
    // The field is named after its key: section "S" and key "K" give "S/K".
    field->setObjectName(key.section + u'/' + key.key);
    // A maxLength of 0 or less leaves the line edit's own limit.
    if (maxLength > 0)
        field->setMaxLength(maxLength);
    // textChanged also fires on setText from a loader, which is why write checks m_loading.
    connect(field, &QLineEdit::textChanged, this,
            [this, key](const QString& value) { write([&](SettingsFile& ini) { return ini.set(key, value); }); });
    m_loaders[page] << [this, field, key] {
        field->setText(SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).get(key));
        // Long values show from their start rather than from their end.
        field->setCursorPosition(0);
    };
    return field;
}

QCheckBox* PrintSettingsWindow::tick(Page page, const QString& caption, const BoolKey& key)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(key.section + u'/' + key.key);
    // clicked, unlike toggled, fires only on user action, so setChecked in the loader never
    // writes.
    connect(box, &QCheckBox::clicked, this,
            [this, key](bool on) { write([&](SettingsFile& ini) { return ini.set(key, on); }); });
    m_loaders[page] << [this, box, key] {
        box->setChecked(SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).get(key));
    };
    return box;
}

void PrintSettingsWindow::load(Page page)
{
    // The flag stays set while every loader of the page runs, covering all the change signals they
    // cause.
    m_loading = true;
    for (const auto& loader : std::as_const(m_loaders[page]))
        loader();
    m_loading = false;
}

QLineEdit* PrintSettingsWindow::titleText(Page page, const StringKey& key)
{
    // Made through text, so the title loads and writes like any other field; only its look
    // differs.
    QLineEdit* title = text(page, key);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    return title;
}

QWidget* PrintSettingsWindow::receiptPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);

    // Drawn as the top of a receipt: title, payee, account, bank and the three fee lines.
    auto* receipt = new QGroupBox(page);
    auto* g = new QGridLayout(receipt);
    QLineEdit* title = titleText(ReceiptPage, DocKeys::Title);
    g->addWidget(title, 0, 0, 1, 4);
    g->addWidget(caption(QStringLiteral("Получатель платежа: ИНН"), receipt), 1, 0);
    g->addWidget(text(ReceiptPage, DocKeys::PayeeInn, 12), 1, 1);
    g->addWidget(text(ReceiptPage, DocKeys::PayeeName), 1, 2, 1, 2);
    g->addWidget(caption(QStringLiteral("р/с"), receipt), 2, 0);
    g->addWidget(text(ReceiptPage, DocKeys::PayeeAccount, 20), 2, 1);
    g->addWidget(caption(QStringLiteral("Банк получателя"), receipt), 2, 2);
    g->addWidget(text(ReceiptPage, DocKeys::PayeeBank, 50), 2, 3);
    g->addWidget(caption(QStringLiteral("к/с"), receipt), 3, 0);
    g->addWidget(text(ReceiptPage, DocKeys::CorrespondentAccount, 20), 3, 1);
    g->addWidget(caption(QStringLiteral("БИК"), receipt), 3, 2);
    g->addWidget(text(ReceiptPage, DocKeys::Bic), 3, 3);
    auto* fees = new QGroupBox(receipt);
    auto* f = new QGridLayout(fees);
    // The three fee captions are settings; their amounts are disabled "0,00" labels that only show
    // where the sums go.
    const StringKey* lines[] = {&DocKeys::BaseCaption, &DocKeys::ExtraCaption, &DocKeys::PenaltyCaption};
    for (int i = 0; i < 3; ++i) {
        f->addWidget(text(ReceiptPage, *lines[i]), i, 0);
        auto* amount = caption(QStringLiteral("0,00"), fees);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setEnabled(false);
        f->addWidget(amount, i, 1);
    }
    f->setColumnStretch(0, 4);
    f->setColumnStretch(1, 1);
    g->addWidget(fees, 4, 0, 1, 4);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 2);
    v->addWidget(receipt);

    auto* options = new QGroupBox(page);
    auto* o = new QGridLayout(options);
    const struct {
        const char16_t* caption;
        const BoolKey* key;
    } ticks[] = {
        {u"Печатать дату квитанции и предельную дату оплаты", &DocKeys::PrintDates},
        {u"Писать тариф", &DocKeys::WriteTariff},
        {u"Писать последнюю оплату", &DocKeys::WriteLastPayment},
        {u"Писать долг", &DocKeys::WriteDebt},
        {u"Печатать не показывая предварительный просмотр платёжки ", &DocKeys::PrintWithoutPreview},
        {u"Показывать диалог принтера", &DocKeys::ShowPrinterDialog},
        {u"Печатать форму № ПД-4 для сбербанка", &DocKeys::PrintPd4},
        {u"При печати всем не печатать отключенным", &DocKeys::SkipDisconnected},
        {u"Печатать филиал в адрес", &DocKeys::BranchInAddress},
    };
    int row = 0;
    for (const auto& t : ticks) {
        QCheckBox* box = tick(ReceiptPage, QString::fromUtf16(t.caption), *t.key);
        // Five ticks per column: the nine ticks fill column 0 with rows 0 to 4 and column 1 with
        // rows 0 to 3; the sixth tick, row 5, lands at column 1, row 0.
        o->addWidget(box, row % 5, row / 5);
        // A second slot beside the one tick adds, so the value is written and the notice shown on
        // the same click.
        if (t.key == &DocKeys::WriteDebt)
            connect(box, &QCheckBox::clicked, this, [this](bool on) {
                if (on && isVisible())
                    prompter().inform(debtNotice());
            });
        ++row;
    }
    v->addWidget(options);
    QLineEdit* message = text(ReceiptPage, DocKeys::Message, 100);
    message->setPlaceholderText(QStringLiteral("Сообщение на квитанции"));
    v->addWidget(message);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(caption(QStringLiteral("Номер следующей платежки"), page));
    m_number = new QLineEdit(page);
    m_number->setObjectName(QStringLiteral("documentNumber"));
    // Digits only and nine of them at most, so any text but the empty one fits an int: 999999999
    // is below 2147483647.
    m_number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_number));
    m_number->setMaxLength(9);
    m_number->setMaximumWidth(120);
    // textEdited fires only on typing, not on setText, so loading the number leaves the flag
    // clear.
    connect(m_number, &QLineEdit::textEdited, this, [this] { m_numberEdited = true; });
    // editingFinished comes on Enter or on losing focus; the flag keeps a mere visit to the field
    // from storing anything.
    connect(m_number, &QLineEdit::editingFinished, this, [this] {
        if (m_numberEdited)
            guarded([this] { storeNumber(); });
    });
    bottom->addWidget(m_number);
    bottom->addStretch(1);
    QPushButton* word = button(QStringLiteral("Изменить шаблон Word"), page);
    word->setObjectName(QStringLiteral("receiptWordTemplate"));
    connect(word, &QPushButton::clicked, this, [this] { openWordTemplate(QStringLiteral("izveshenie.doc")); });
    bottom->addWidget(word);
    v->addLayout(bottom);
    v->addStretch(1);
    // Added last, so the number loads after every other field of the receipt page.
    m_loaders[ReceiptPage] << [this] { loadNumber(); };
    return page;
}

void PrintSettingsWindow::loadNumber()
{
    // Without a session the field is disabled and blank; a read-only session shows the number but
    // does not let it be edited.
    DatabaseSession* session = m_host.session ? m_host.session() : nullptr;
    m_number->setEnabled(session != nullptr);
    m_number->setReadOnly(!session || session->isReadOnly());
    // Shows the counter's next number for the host's working year.
    m_number->setText(session ? QString::number(DocumentCounter::next(session->db(), m_host.workingYear())) : QString());
    m_numberEdited = false;
}

void PrintSettingsWindow::storeNumber()
{
    // Cleared first, so a later editingFinished or done does not store the same number again.
    m_numberEdited = false;
    DatabaseSession* session = m_host.session ? m_host.session() : nullptr;
    if (!session)
        return;
    // An empty field stores 1 and shows it.
    if (m_number->text().isEmpty())
        m_number->setText(QStringLiteral("1"));
    bool ok = false;
    const int number = m_number->text().toInt(&ok);
    // A text toInt cannot read is refused and the field goes back to the counter's value.
    if (!ok) {
        prompter().error(QStringLiteral("Номер платежки слишком велик: ") + m_number->text());
        loadNumber();
        return;
    }
    // The typed number goes to DocumentCounter for the working year; a failure there reaches
    // guarded, which called this.
    DocumentCounter::setTyped(*session, m_host.workingYear(), number);
}

QWidget* PrintSettingsWindow::cashOrderPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    const struct {
        const char16_t* caption;
        const StringKey* key;
    } fields[] = {
        {u"Организация", &DocKeys::Organisation},
        {u"Структурное подразделение", &DocKeys::Subdivision},
        {u"В том числе", &DocKeys::Including},
        {u"Дебет", &DocKeys::Debit},
        {u"Код структурного подр-ния", &DocKeys::SubdivisionCode},
        {u"Кор. счет", &DocKeys::CorrespondingAccount},
        {u"Код аналитического учета", &DocKeys::AnalyticsCode},
        {u"Код целевого назначения", &DocKeys::PurposeCode},
        {u"Код по ОКПО", &DocKeys::OkpoCode},
        {u"Бухгалтер", &DocKeys::Accountant},
        {u"Кассир", &DocKeys::Cashier},
        {u"Основание ", &DocKeys::OrderBasis},
    };
    // Each field is a row: its caption on the left, a setting of the cash order on the right.
    for (const auto& f : fields)
        form->addRow(QString::fromUtf16(f.caption), text(CashOrderPage, *f.key));
    v->addLayout(form);
    v->addWidget(caption(QStringLiteral("Счет, по которому приходуется абонентская плата (нужна для кассовой книги)"), page));
    // An account text the cash book reads, as the caption says.
    QLineEdit* account = text(CashOrderPage, DocKeys::FeeIncomeAccount);
    account->setMaximumWidth(160);
    v->addWidget(account);
    v->addWidget(tick(CashOrderPage, QStringLiteral("Печатать адрес в приложение"), DocKeys::AddressInAttachment));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* edit = button(QStringLiteral("Редактироват форму приходного ордера"), page);
    edit->setObjectName(QStringLiteral("editCashOrderForm"));
    // The template lives in rep/ under the program folder; openFile tells the user when it is not
    // there.
    connect(edit, &QPushButton::clicked, this,
            [this] { openFile(m_host.programFolder + QStringLiteral("rep/") + cashOrderTemplate()); });
    row->addWidget(edit);
    v->addLayout(row);
    v->addStretch(1);
    return page;
}

QWidget* PrintSettingsWindow::expenseOrderPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Основание"), text(ExpenseOrderPage, DocKeys::ExpenseBasis));
    form->addRow(QStringLiteral("Кредит"), text(ExpenseOrderPage, DocKeys::ExpenseCredit));
    form->addRow(QStringLiteral("Руководитель"), text(ExpenseOrderPage, DocKeys::ExpenseHead));
    form->addRow(QStringLiteral("Приложение"), text(ExpenseOrderPage, DocKeys::ExpenseAttachment));
    v->addLayout(form);
    v->addStretch(1);
    return page;
}

QWidget* PrintSettingsWindow::warningPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    // Drawn as the letter itself, top to bottom.
    auto* letter = new QGroupBox(page);
    auto* l = new QVBoxLayout(letter);
    QLineEdit* title = titleText(WarningPage, DocKeys::WarningTitle);
    l->addWidget(title);
    auto* salutation = new QHBoxLayout;
    salutation->addWidget(text(WarningPage, DocKeys::WarningSalutation), 2);
    // The name, the amount and the date are labels filled by loadWarningClient, not settings; they
    // only show how the letter will look.
    m_warningName = caption({}, letter);
    m_warningName->setObjectName(QStringLiteral("warningName"));
    salutation->addWidget(m_warningName, 1);
    l->addLayout(salutation);
    l->addWidget(text(WarningPage, DocKeys::WarningDebtSentence));
    m_warningAmount = caption({}, letter);
    m_warningAmount->setObjectName(QStringLiteral("warningAmount"));
    m_warningAmount->setFont(title->font());
    l->addWidget(m_warningAmount);
    l->addWidget(text(WarningPage, DocKeys::WarningLine1));
    l->addWidget(text(WarningPage, DocKeys::WarningLine2));
    l->addWidget(text(WarningPage, DocKeys::WarningLine3));
    l->addWidget(text(WarningPage, DocKeys::WarningSignature));
    l->addWidget(text(WarningPage, DocKeys::WarningClosing1));
    l->addWidget(text(WarningPage, DocKeys::WarningClosing2));
    m_warningDate = caption({}, letter);
    m_warningDate->setAlignment(Qt::AlignRight);
    l->addWidget(m_warningDate);
    v->addWidget(letter);

    v->addWidget(tick(WarningPage, QStringLiteral("Печатать подробную расшифровку долга"), DocKeys::WarningBreakdown));
    v->addWidget(tick(WarningPage, QStringLiteral("Не просматривать перед печатью"), DocKeys::WarningWithoutPreview));
    auto* threshold = new QHBoxLayout;
    threshold->addWidget(caption(QStringLiteral("Печатать при задолженности больше"), page));
    m_threshold = new QLineEdit(page);
    m_threshold->setObjectName(QStringLiteral("Predup/CheckBox2"));
    // An amount owed: no sign, a comma or a point, kopecks at most.
    m_threshold->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}([.,][0-9]{0,2})?")), m_threshold));
    m_threshold->setMaximumWidth(140);
    connect(m_threshold, &QLineEdit::textChanged, this, [this](const QString& t) { thresholdEdited(t); });
    // The stored text is parsed as Money and shown with a comma in place of the point; a stored
    // value that does not parse shows "0".
    m_loaders[WarningPage] << [this] {
        const QString stored = SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).get(DocKeys::WarningThreshold);
        const std::optional<Money> amount = Money::parse(stored);
        m_threshold->setText(amount ? amount->toSqlText().replace(u'.', u',') : QStringLiteral("0"));
    };
    threshold->addWidget(m_threshold);
    threshold->addStretch(1);
    v->addLayout(threshold);

    auto* buttons = new QHBoxLayout;
    QPushButton* print = button(QStringLiteral("Сохранить и напечатать"), page);
    print->setObjectName(QStringLiteral("saveAndPrintWarning"));
    connect(print, &QPushButton::clicked, this, [this] { saveAndPrintWarning(); });
    buttons->addWidget(print);
    buttons->addStretch(1);
    QPushButton* word = button(QStringLiteral("Изменить шаблон Word"), page);
    word->setObjectName(QStringLiteral("warningWordTemplate"));
    connect(word, &QPushButton::clicked, this, [this] { openWordTemplate(QStringLiteral("predupregdenie.doc")); });
    buttons->addWidget(word);
    v->addLayout(buttons);
    v->addStretch(1);
    // Runs after the threshold loader, so the sample client is read each time the warning page
    // loads.
    m_loaders[WarningPage] << [this] { loadWarningClient(); };
    return page;
}

void PrintSettingsWindow::thresholdEdited(const QString& typed)
{
    // The loader's setText fires textChanged too; without this check loading would write the
    // stored amount back.
    if (m_loading)
        return;
    // Stored as a decimal number with a point, as the letters read it: "150,50" is 150.5.
    const std::optional<Money> amount = typed.isEmpty() ? std::optional<Money>(Money()) : Money::parse(typed);
    if (!amount)
        return;
    write([&](SettingsFile& ini) { return ini.set(DocKeys::WarningThreshold, amount->toSqlText()); });
}

void PrintSettingsWindow::loadWarningClient()
{
    DatabaseSession* session = m_host.session ? m_host.session() : nullptr;
    const int number = m_host.currentClient ? m_host.currentClient() : 0;
    std::optional<ClientRecord> client;
    // Without a session or a current client the sample shows no name and 0,00.
    if (session && number > 0) {
        try {
            client = Clients::readIfPresent(session->db(), number);
        } catch (const TarvenaError&) {
            // The letter is only a preview here: a balance that cannot be read shows 0,00.
        }
    }
    m_warningName->setText(client ? client->firstName + u' ' + client->patronymic : QString());
    const Money balance = client ? client->balance : Money();
    // The amount is shown without sign: a balance of -120 and one of 120 both show 120.
    const Money owed = balance < Money() ? -balance : balance;
    m_warningAmount->setText(owed.toDisplay() + u' ' + m_host.currency());
    // The date comes from the host, so the sample shows the day the host reports.
    m_warningDate->setText(m_host.today().toString(QStringLiteral("dd.MM.yyyy")));
}

QString PrintSettingsWindow::warningPreview() const
{
    // The three sample lines of the letter, one per line: name, amount, date.
    return m_warningName->text() + u'\n' + m_warningAmount->text() + u'\n' + m_warningDate->text();
}

void PrintSettingsWindow::saveAndPrintWarning()
{
    // The texts are already in the file; the letter reads them from there.
    if (!m_host.printWarning) {
        prompter().error(QStringLiteral("Печать предупреждений недоступна."));
        return;
    }
    // A failure of the printing is told and closes the window.
    guarded([this] { m_host.printWarning(); });
}

QWidget* PrintSettingsWindow::contractPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* head = new QGroupBox(page);
    auto* h = new QGridLayout(head);
    QLineEdit* title = text(ContractPage, DocKeys::ContractTitle);
    h->addWidget(title, 0, 0);
    m_contractHeading = caption({}, head);
    m_contractHeading->setObjectName(QStringLiteral("contractClient"));
    // The client heading spans the three rows of title, subtitle and place beside them.
    h->addWidget(m_contractHeading, 0, 1, 3, 1);
    h->addWidget(text(ContractPage, DocKeys::ContractSubtitle, 85), 1, 0);
    h->addWidget(text(ContractPage, DocKeys::ContractPlace), 2, 0);
    h->setColumnStretch(0, 1);
    h->setColumnStretch(1, 1);
    v->addWidget(head);

    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        m_contractTexts[i] = new QPlainTextEdit(page);
        m_contractTexts[i]->setObjectName(QStringLiteral("contractText%1").arg(i));
        // Read-only: the texts are edited in their files through "Изменить текст" and shown again
        // with the reload button.
        m_contractTexts[i]->setReadOnly(true);
        m_contractTexts[i]->setFixedHeight(84);
        row->addWidget(m_contractTexts[i], 1);
        QPushButton* edit = button(QStringLiteral("Изменить текст"), page);
        edit->setObjectName(QStringLiteral("editContractText%1").arg(i));
        const QString file = DocKeys::ContractTextFiles[i];
        // Each button opens its own row's file, captured by value for that row.
        connect(edit, &QPushButton::clicked, this, [this, file] { openFile(m_host.programFolder + file); });
        row->addWidget(edit, 0, Qt::AlignTop);
        v->addLayout(row);
    }
    QPushButton* reload = button(QStringLiteral("Обновить текст (перезагрузить из файлов)"), page);
    reload->setObjectName(QStringLiteral("reloadContractTexts"));
    connect(reload, &QPushButton::clicked, this, [this] { loadContractTexts(); });
    v->addWidget(reload, 0, Qt::AlignLeft);

    auto* signature = new QGroupBox(page);
    auto* s = new QVBoxLayout(signature);
    s->addWidget(text(ContractPage, DocKeys::ContractHeading));
    for (const StringKey& key : DocKeys::ContractOperatorLines)
        s->addWidget(text(ContractPage, key));
    v->addWidget(signature);

    auto* font = new QHBoxLayout;
    font->addWidget(caption(QStringLiteral("Шрифт"), page));
    m_contractFont = new QFontComboBox(page);
    m_contractFont->setObjectName(QStringLiteral("Dogovor/FontComboBox2"));
    // currentFontChanged also fires when the loader sets the font; write skips it while loading.
    connect(m_contractFont, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        write([&](SettingsFile& ini) { return ini.set(DocKeys::ContractFont, f.family()); });
    });
    font->addWidget(m_contractFont);
    m_contractFontSize = new QSpinBox(page);
    m_contractFontSize->setObjectName(QStringLiteral("Dogovor/rxspinedit1"));
    // The loader clamps the stored size into the same range: a stored 24 shows 18, and that change
    // is not written back while loading.
    m_contractFontSize->setRange(6, 18);
    connect(m_contractFontSize, &QSpinBox::valueChanged, this,
            [this](int size) { write([&](SettingsFile& ini) { return ini.set(DocKeys::ContractFontSize, size); }); });
    font->addWidget(m_contractFontSize);
    font->addStretch(1);
    v->addLayout(font);
    m_loaders[ContractPage] << [this] {
        SettingsFile ini(m_host.programFolder + QStringLiteral("Tarvena.ini"));
        m_contractFont->setCurrentFont(QFont(ini.get(DocKeys::ContractFont)));
        m_contractFontSize->setValue(std::clamp(ini.get(DocKeys::ContractFontSize), 6, 18));
    };
    v->addWidget(tick(ContractPage, QStringLiteral("Печатать без предварительного просмотра"), DocKeys::ContractWithoutPreview));
    v->addWidget(tick(ContractPage, QStringLiteral("Печатать данные паспорта из примечания"), DocKeys::ContractPassportFromNote));
    v->addStretch(1);
    // Runs only through the constructor's loading loop, as neither showing the window nor
    // switching tabs reloads the contract page.
    m_loaders[ContractPage] << [this] {
        loadContractClient();
        loadContractTexts();
    };
    return page;
}

void PrintSettingsWindow::loadContractClient()
{
    DatabaseSession* session = m_host.session ? m_host.session() : nullptr;
    const int number = m_host.currentClient ? m_host.currentClient() : 0;
    std::optional<ClientRecord> client;
    // A client that cannot be read gives no heading, as a client that is absent does.
    if (session && number > 0) {
        try {
            client = Clients::readIfPresent(session->db(), number);
        } catch (const TarvenaError&) {
        }
    }
    if (!client) {
        m_contractHeading->clear();
        return;
    }
    // Block and flat appear only when not blank: street "Ленина", house "5", block " ", flat "12"
    // give "ул. Ленина, д. 5, кв. 12".
    QString address = QStringLiteral("ул. ") + client->street + QStringLiteral(", д. ") + client->house;
    if (!client->block.trimmed().isEmpty())
        address += QStringLiteral(", к. ") + client->block;
    if (!client->flat.trimmed().isEmpty())
        address += QStringLiteral(", кв. ") + client->flat;
    // Four lines: the contract number, today's date from the host, the full name and the address.
    m_contractHeading->setText(QStringLiteral("№ ") + client->contract + u'\n'
                               + m_host.today().toString(QStringLiteral("dd.MM.yyyy")) + u'\n' + client->fullName()
                               + u'\n' + address);
}

QString PrintSettingsWindow::contractPreview() const
{
    return m_contractHeading->text();
}

void PrintSettingsWindow::loadContractTexts()
{
    for (int i = 0; i < 3; ++i) {
        QFile file(m_host.programFolder + DocKeys::ContractTextFiles[i]);
        // A file that is missing or cannot be opened shows an empty text; the bytes read are
        // turned into text by decodeLegacyText.
        m_contractTexts[i]->setPlainText(file.open(QIODevice::ReadOnly) ? decodeLegacyText(file.readAll()) : QString());
    }
}

QWidget* PrintSettingsWindow::applicationPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Должность, ФИО представителя КТВ"), text(ApplicationPage, DocKeys::ApplicationAddressee));
    form->addRow(QStringLiteral("Наименование оператора КТВ"), text(ApplicationPage, DocKeys::ApplicationOperator));
    form->addRow(QStringLiteral("Почтовый адрес оператора КТВ"), text(ApplicationPage, DocKeys::ApplicationOperatorAddress));
    form->addRow(QStringLiteral("Условия присоединения к сети КТВ"), text(ApplicationPage, DocKeys::ApplicationTerms));
    form->addRow(QStringLiteral("Перечень  услуг кабельного телевидения"), text(ApplicationPage, DocKeys::ApplicationServices));
    form->addRow(QStringLiteral("Решение оператора КТВ"), text(ApplicationPage, DocKeys::ApplicationDecision));
    v->addLayout(form);
    v->addWidget(tick(ApplicationPage, QStringLiteral("Не печатать служебные отметки оператора КТВ"),
                      DocKeys::ApplicationNoOperatorMarks));
    v->addWidget(tick(ApplicationPage, QStringLiteral("Печатать без предварительного просмотра"),
                      DocKeys::ApplicationWithoutPreview));
    v->addWidget(tick(ApplicationPage, QStringLiteral("Не печатать наличие льгот у заявителя"), DocKeys::ApplicationNoBenefits));

    auto* alternative = new QGroupBox(QStringLiteral("Альтернативное заявление"), page);
    auto* a = new QGridLayout(alternative);
    // The two paths below are text settings; the buttons only fill them through a file chooser.
    a->addWidget(tick(ApplicationPage, QStringLiteral("Печатать заявление из файлов"), DocKeys::ApplicationFromFiles), 0, 0, 1, 3);
    const struct {
        const char16_t* caption;
        const StringKey* key;
    } files[] = {
        {u"Текстовый файл шапки заявления", &DocKeys::ApplicationHeaderFile},
        {u"Текстовый файл тела заявления", &DocKeys::ApplicationBodyFile},
    };
    int row = 1;
    for (const auto& f : files) {
        a->addWidget(caption(QString::fromUtf16(f.caption), alternative), row, 0);
        QLineEdit* path = text(ApplicationPage, *f.key);
        a->addWidget(path, row, 1);
        QPushButton* choose = button(QStringLiteral("Изменить текст"), alternative);
        choose->setObjectName(QStringLiteral("choose") + f.key->key);
        // Each button fills its own row's field, captured with the lambda.
        connect(choose, &QPushButton::clicked, this, [this, path] { chooseApplicationFile(path); });
        a->addWidget(choose, row, 2);
        ++row;
    }
    a->setColumnStretch(1, 1);
    v->addWidget(alternative);
    v->addStretch(1);
    return page;
}

void PrintSettingsWindow::chooseApplicationFile(QLineEdit* field)
{
    const QString chosen = prompter().chooseOpenFile(QStringLiteral("Выберите файл"),
                                                     QStringLiteral("Текстовые файлы (*.*) (*.txt)"), field->text());
    if (!chosen.isEmpty())
        field->setText(chosen); // writes the key as typing would
}

void PrintSettingsWindow::openFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path)) {
        prompter().error(QStringLiteral("Файл ") + shown + QStringLiteral(" не найден."));
        return;
    }
    // A host openFile function, when set, takes the place of the desktop's opening of the file and
    // reports whether it opened.
    const bool opened = m_host.openFile ? m_host.openFile(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        prompter().error(QStringLiteral("Не удалось открыть файл ") + shown
                         + QStringLiteral(": в системе нет программы, которая его открывает."));
}

void PrintSettingsWindow::openWordTemplate(const QString& fileName)
{
    // The templates lie in the program folder itself, not in rep/.
    const QString path = m_host.programFolder + fileName;
    if (!QFileInfo::exists(path)) {
        // The word-processor documents are made from these files; an office starts without them.
        prompter().inform(QStringLiteral("Шаблона Word ") + QDir::toNativeSeparators(path)
                          + QStringLiteral(" пока нет: положите его в папку программы, затем откройте снова."));
        return;
    }
    openFile(path);
}
