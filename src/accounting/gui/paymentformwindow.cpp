/*
 * Runs the cashier's entry of one payment as a reusable dialog: load() fills it from a
 * PaymentForm::Proposal and resets the per-showing results, the amount fields keep the total and
 * change live through recompute(), and every button goes through store(), which hands a
 * PaymentForm::Request to PaymentForm::enter. The window shares a PaymentSeries with its owner,
 * whose lump-sum and auto-enter flags decide whether a showing enters itself, whether the final
 * payment is lowered, and whether closing or cancelling ends the run. storedKey() and the flags
 * are read after closing and stay until the next load().
 */
#include "accounting/gui/paymentformwindow.h"

#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "connection/periods.h"
#include "queries/customfields.h"
#include "store/databasesession.h"
#include "store/listfile.h"
#include "store/settings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The list starts with no entry chosen, so the field is blank, and NoInsert keeps typed text out
// of the list itself.
QComboBox* listField(const QString& name, const QStringList& entries, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->addItems(entries);
    box->setCurrentIndex(-1);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QString shown(Money m) { return m.toDisplay(); }

} // namespace

PaymentFormWindow::PaymentFormWindow(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_prompter(prompter)
    , m_series(series)
{
    setObjectName(QStringLiteral("paymentForm"));
    setWindowTitle(QStringLiteral("Ввод оплаты"));
    const QString folder = session.programFolder();

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setWordWrap(true);
    // amountField wires each money field to recompute(), so base, extra, penalty and the
    // handed-over sum update the total and change as they are typed; the base field also drives
    // baseChanged().
    m_base = amountField(QStringLiteral("base"));
    m_extra = amountField(QStringLiteral("extra"));
    m_purpose = listField(QStringLiteral("purpose"), ListFile::read(folder + QStringLiteral("nazn.xxl")), this);
    m_date = new QLineEdit(this);
    m_date->setObjectName(QStringLiteral("date"));
    m_date->setPlaceholderText(QStringLiteral("ДД.ММ.ГГГГ"));
    m_way = listField(QStringLiteral("way"), ListFile::read(folder + QStringLiteral("FO.xxl")), this);
    m_way->setToolTip(PaymentForm::listHint());
    m_document = new QLineEdit(this);
    m_document->setObjectName(QStringLiteral("document"));
    m_document->setMaxLength(10);
    m_penaltyCaption = new QLabel(QStringLiteral("Пеня"), this);
    m_penalty = amountField(QStringLiteral("penalty"));
    m_penaltyButton = new QPushButton(QStringLiteral("Занести пеню в соответствующее поле"), this);
    m_penaltyButton->setObjectName(QStringLiteral("putPenalty"));
    m_penaltyButton->setAutoDefault(false);
    connect(m_penaltyButton, &QPushButton::clicked, this, [this] { putPenalty(); });
    connect(m_base, &QLineEdit::textChanged, this, [this] { baseChanged(); });

    auto* fields = new QFormLayout;
    fields->addRow(m_header);
    fields->addRow(m_base);
    fields->addRow(QStringLiteral("Дополнительные услуги"), m_extra);
    fields->addRow(QStringLiteral("Назначение платежа за доп услуги"), m_purpose);
    fields->addRow(QStringLiteral("Дата платежа"), m_date);
    fields->addRow(QStringLiteral("Способ платежа"), m_way);
    fields->addRow(QStringLiteral("Платёжный документ"), m_document);
    auto* penaltyRow = new QHBoxLayout;
    penaltyRow->addWidget(m_penalty);
    penaltyRow->addWidget(m_penaltyButton);
    fields->addRow(m_penaltyCaption, penaltyRow);
    for (const CustomField& f : CustomFields::bound(session.db(), QStringLiteral("Oplata")).fields) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("custom_") + f.name);
        fields->addRow(f.shownCaption(), edit);
        m_custom.insert(f.name, edit);
        // Only summed custom columns feed recompute() and the total; the others are kept just as
        // text for the stored payment.
        if (f.isSummed()) {
            m_summed.insert(f.name, edit);
            connect(edit, &QLineEdit::textChanged, this, [this] { recompute(); });
        }
    }

    m_lateness = new QLabel(this);
    m_lateness->setObjectName(QStringLiteral("lateness"));
    m_estimate = new QLabel(this);
    m_estimate->setObjectName(QStringLiteral("estimate"));
    m_final = new QLabel(this);
    m_final->setObjectName(QStringLiteral("finalMark"));
    m_final->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));

    auto* cash = new QGroupBox(this);
    auto* cashLayout = new QFormLayout(cash);
    m_total = new QLineEdit(cash);
    m_total->setObjectName(QStringLiteral("total"));
    m_total->setReadOnly(true);
    m_handedOver = amountField(QStringLiteral("handedOver"));
    m_change = new QLineEdit(cash);
    m_change->setObjectName(QStringLiteral("change"));
    m_change->setReadOnly(true);
    cashLayout->addRow(QStringLiteral("Сумма оплаты"), m_total);
    cashLayout->addRow(QStringLiteral("Сумма купюр клиента"), m_handedOver);
    cashLayout->addRow(QStringLiteral("Сдача клиенту"), m_change);

    m_enter = new QPushButton(QStringLiteral("Ввести без печати"), this);
    m_enter->setObjectName(QStringLiteral("enterWithoutPrinting"));
    m_enter->setDefault(true);
    connect(m_enter, &QPushButton::clicked, this, [this] { enterWithoutPrinting(); });
    auto* buttons = new QGridLayout;
    buttons->addWidget(m_enter, 0, 0);
    int at = 1;
    // The six print buttons are numbered 0 to 5: 0–2 print from the payment just stored, 3–5 the
    // same three documents for the whole series. They fill a two-column grid after the enter
    // button at (0,0): at = 1 goes to row 0, column 1, at = 6 to row 3, column 0, and cancel takes
    // at = 7, row 3, column 1.
    for (const char* caption :
         {"Ввести и напечатать квитанцию", "Ввести и печатать приходный ордер", "Ввести и печатать кассовый чек",
          "Ввести и печатать квитанцию на всю сумму", "Ввести и напечатать приходный ордер на всю сумму",
          "Ввести и напечатать кассовый чек на всю сумму"}) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setAutoDefault(false);
        b->setObjectName(QStringLiteral("print%1").arg(at - 1));
        // Without the printing part of the program they would store a payment and print nothing.
        b->setEnabled(bool(documentPrinter()));
        const int index = at - 1;
        connect(b, &QPushButton::clicked, this, [this, index] {
            const PrintedDocument documents[] = {PrintedDocument::Receipt, PrintedDocument::CashOrder, PrintedDocument::Check,
                                                 PrintedDocument::Receipt, PrintedDocument::CashOrder, PrintedDocument::Check};
            enterAndPrint(documents[index], index >= 3);
        });
        buttons->addWidget(b, at / 2, at % 2);
        m_printing << b;
        ++at;
    }
    auto* cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    buttons->addWidget(cancelButton, at / 2, at % 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_lateness);
    layout->addWidget(m_estimate);
    layout->addWidget(m_final);
    layout->addWidget(cash);
    layout->addLayout(buttons);
}

QLineEdit* PaymentFormWindow::amountField(const QString& name)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    connect(edit, &QLineEdit::textChanged, this, [this] { recompute(); });
    return edit;
}

void PaymentFormWindow::load(const PaymentForm::Proposal& proposal)
{
    OperationScope op(QStringLiteral("TForm2.FormShow"));
    // Each result is reset so storedKey(), entered() and the flags read after closing describe
    // this showing only, since the window is reused.
    m_proposal = proposal;
    m_storedKey = 0;
    m_entered = MonthAmounts{};
    m_endedRun = false;
    m_closedDuringRun = false;
    m_chargeAdjusted = false;
    m_finalMark = false;
    m_header->setText(proposal.header);
    m_header->setStyleSheet(proposal.contractEnded ? QStringLiteral("color: red; text-decoration: underline")
                                                   : QStringLiteral("color: black"));
    const bool penaltyShown = proposal.penaltyVisible;
    m_penalty->setVisible(penaltyShown);
    m_penaltyCaption->setVisible(penaltyShown);
    m_penaltyButton->setVisible(penaltyShown);

    if (proposal.clearHandedOver)
        m_handedOver->clear();
    // The proposed amounts may be lowered here: finalPayment gets the series total so far, the
    // handed-over sum (zero when blank or unreadable) and whether a run is on, and says whether
    // this is the run's last payment.
    PaymentForm::FinalPayment fin = PaymentForm::finalPayment(proposal.fields(), proposal.seriesTotal,
                                                              Money::parse(m_handedOver->text()).value_or(Money{}),
                                                              m_series.lumpSumOn());
    const MonthAmounts f = fin.fields;
    // Blocking the base field keeps baseChanged() from replacing the proposal's estimate line
    // while filling; the blocker lasts until load() returns, so recompute() is called explicitly
    // at the end.
    const QSignalBlocker blockBase(m_base);
    m_base->setText(shown(f.base));
    m_extra->setText(shown(f.extra));
    m_penalty->setText(shown(f.penalty));
    // A custom field shows an amount only when the proposal has that column; otherwise it is
    // cleared so nothing of the previous showing remains.
    for (auto it = m_custom.begin(); it != m_custom.end(); ++it)
        it.value()->setText(proposal.custom.contains(it.key()) ? shown(f.custom.value(it.key())) : QString());
    m_purpose->setCurrentText(proposal.purpose.trimmed());
    m_date->setText(proposal.date.toString(QStringLiteral("dd.MM.yyyy")));
    m_document->setText(proposal.document);
    m_way->setCurrentIndex(-1);
    m_lateness->setText(proposal.latenessLine);
    m_estimate->setText(proposal.estimateLine);
    // Buttons 3–5, the whole-sum ones, also need the proposal to allow them; all of them need a
    // document printer.
    for (int i = 0; i < m_printing.size(); ++i)
        m_printing.at(i)->setEnabled(bool(documentPrinter()) && (i < 3 || proposal.wholeSumEnabled));
    if (fin.isFinal) {
        m_finalMark = true;
        m_final->setText(PaymentForm::finalMark());
        // Switching the run off stops the next showing from being lowered again or entering by
        // itself, while m_finalMark still lets cancel() report the run's total.
        m_series.setLumpSumOn(false);
        if (!SettingsFile(m_session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::AutoAcceptLumpSum))
            m_prompter.inform(PaymentForm::finalMessage());
    } else {
        m_final->clear();
    }
    recompute();
    m_base->setFocus();
    m_base->selectAll();
}

void PaymentFormWindow::setHandedOver(Money amount) { m_handedOver->setText(shown(amount)); }

void PaymentFormWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A lump-sum run enters month after month by itself when the settings allow it.
    if (m_series.lumpSumOn() && m_series.autoEnter() && !m_finalMark
        && SettingsFile(m_session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::AutoAcceptLumpSum)) {
        // The flag is cleared before the entry is scheduled so one setting of it gives at most one
        // automatic entry; the zero timer runs the entry after showEvent has returned.
        m_series.setAutoEnter(false);
        QTimer::singleShot(0, this, [this] { enterWithoutPrinting(); });
    }
}

void PaymentFormWindow::closeEvent(QCloseEvent* event)
{
    // Only "Отмена" (or Escape) ends a lump-sum run; the window button just closes this showing.
    if (isVisible() && (m_series.lumpSumOn() || m_finalMark)) {
        m_closedDuringRun = true;
        // QDialog's own closeEvent would call reject(), which here is cancel() and would end the
        // run; done(Rejected) closes without touching the series, and the mark tells the caller
        // the run goes on.
        QDialog::done(QDialog::Rejected);
        event->accept();
        return;
    }
    QDialog::closeEvent(event);
}

// ok is only ever set to false, so the caller starts it at true and checks it after all fields,
// and each bad field reports its own message. A blank field gives nullopt without a message.
std::optional<Money> PaymentFormWindow::amountOf(QLineEdit* field, const QString& caption, bool* ok) const
{
    const QString text = field->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<Money> m = Money::parse(text);
    if (!m) {
        m_prompter.error(QStringLiteral("В поле \"%1\" должна быть сумма: %2").arg(caption, text));
        *ok = false;
    }
    return m;
}

void PaymentFormWindow::recompute()
{
    // Unreadable or blank fields count as zero so the total follows the typing: base "100" with
    // extra "1x" is totalled as 100 and 0, together with the series total.
    MonthAmounts f;
    f.base = Money::parse(m_base->text()).value_or(Money{});
    f.extra = Money::parse(m_extra->text()).value_or(Money{});
    f.penalty = Money::parse(m_penalty->text()).value_or(Money{});
    for (auto it = m_summed.cbegin(); it != m_summed.cend(); ++it)
        f.custom.insert(it.key(), Money::parse(it.value()->text()).value_or(Money{}));
    const Money total = PaymentForm::total(f, m_proposal.seriesTotal);
    m_total->setText(shown(total));
    const std::optional<Money> handed = Money::parse(m_handedOver->text());
    m_change->setText(shown(PaymentForm::change(handed.value_or(Money{}), total)));
}

void PaymentFormWindow::baseChanged()
{
    // The estimate applies only to a monthly payment with a due date; in the reconnection-fee mode
    // or without a due date the line from load() stays.
    if (m_proposal.mode == PaymentForm::Mode::Reconnection || !m_proposal.dueDate)
        return;
    m_estimate->setText(PaymentForm::estimateLine(Money::parse(m_base->text()).value_or(Money{}), m_proposal.dueDate,
                                                  m_session.clock().today(), m_proposal.rate, m_proposal.currency));
}

void PaymentFormWindow::putPenalty()
{
    const std::optional<Money> p = PaymentForm::penaltyFor(Money::parse(m_base->text()).value_or(Money{}),
                                                           m_proposal.dueDate, m_session.clock().today(), m_proposal.rate);
    if (p)
        m_penalty->setText(PaymentForm::estimateText(*p));
}

void PaymentFormWindow::enterWithoutPrinting()
{
    OperationScope op(QStringLiteral("TForm2.Button1Click"));
    if (store(false))
        accept();
}

PaymentFormWindow::DocumentPrinter& PaymentFormWindow::documentPrinter()
{
    // One function-local printer is shared by every window; it stays empty until assigned from
    // outside, and the buttons test it as a bool.
    static DocumentPrinter printer;
    return printer;
}

void PaymentFormWindow::enterAndPrint(PrintedDocument document, bool wholeSum)
{
    OperationScope op(QStringLiteral("TForm2.EnterAndPrint"), QString::number(int(document)) + (wholeSum ? QStringLiteral(" 1") : QStringLiteral(" 0")));
    // The payment is stored before anything is printed; a store that succeeds with key 0 has no
    // payment to print, so the method stops there.
    if (!documentPrinter() || !store(true) || m_storedKey == 0)
        return; // nothing stored, nothing printed
    PrintRequest request;
    request.client = m_proposal.client;
    request.period = m_proposal.period;
    request.document = document;
    // A whole-sum print takes all the series' keys, falling back to the payment just stored when
    // the series has none.
    request.payments = wholeSum ? m_series.keys() : QList<qint64>{m_storedKey};
    if (request.payments.isEmpty())
        request.payments = {m_storedKey};
    // The form closes before printing, and the series' periods are cleared only after their keys
    // were copied into the request.
    accept();
    if (wholeSum)
        m_series.clearPeriods();
    bool printed = false;
    // A thrown failure is reported and, as printed stays false, followed by the not-printed
    // message; the stored payment is kept either way.
    try {
        printed = documentPrinter()(m_session, m_prompter, request);
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    if (!printed)
        m_prompter.error(printFailedMessage());
}

QString PaymentFormWindow::printFailedMessage()
{
    return QStringLiteral("Оплата внесена в базу, но документ не напечатан.");
}

bool PaymentFormWindow::store(bool printing)
{
    bool ok = true;
    PaymentForm::Request r;
    PaymentEntry& e = r.entry;
    e.client = m_proposal.client;
    e.period = m_proposal.period;
    const QString dateText = m_date->text().trimmed();
    e.date = dateText.isEmpty() ? QDate() : Periods::parseDate(dateText);
    if (!dateText.isEmpty() && !e.date.isValid()) {
        m_prompter.error(QStringLiteral("Неверная дата платежа: ") + dateText);
        return false;
    }
    // Base and extra stay optional so a blank one can be told apart, while the penalty and summed
    // columns fall back to zero. Every field is checked before returning, so several bad ones are
    // reported in one press.
    e.base = amountOf(m_base, QStringLiteral("Абонентская плата"), &ok);
    e.extra = amountOf(m_extra, QStringLiteral("Дополнительные услуги"), &ok);
    e.penalty = amountOf(m_penalty, QStringLiteral("Пеня"), &ok).value_or(Money{});
    for (auto it = m_custom.cbegin(); it != m_custom.cend(); ++it) {
        // Every custom column goes in as text; the summed ones are also parsed to money for the
        // request.
        e.custom.insert(it.key(), it.value()->text());
        if (m_summed.contains(it.key()))
            r.summed.insert(it.key(), amountOf(it.value(), it.key(), &ok).value_or(Money{}));
    }
    if (!ok)
        return false;
    e.document = m_document->text();
    e.way = m_way->currentText();
    e.purpose = m_purpose->currentText();
    r.formTotal = Money::parse(m_total->text()).value_or(Money{});
    r.handedOver = Money::parse(m_handedOver->text()).value_or(Money{});
    r.finalMark = m_finalMark;
    r.printing = printing;
    try {
        const PaymentForm::Outcome out = PaymentForm::enter(m_session, m_prompter, m_series, m_proposal, r);
        // A declined outcome returns false without any message here, so the form stays open with
        // its values.
        if (out.kind == PaymentForm::Outcome::Kind::Declined)
            return false;
        m_storedKey = out.key;
        m_endedRun = out.runEnded;
        // Only a Stored outcome records the entered amounts, blank base or extra as zero; the key
        // and the two flags take whatever the outcome gives.
        if (out.kind == PaymentForm::Outcome::Kind::Stored)
            m_entered = MonthAmounts{e.baseOr0(), e.extraOr0(), e.penalty, r.summed};
        m_chargeAdjusted = out.chargeAdjusted;
    } catch (const Refusal& refusal) {
        // Not stored: the form stays open with what was typed.
        m_prompter.error(Payments::notStoredMessage(refusal.message()));
        return false;
    } catch (const TarvenaError& failure) {
        m_prompter.failed(failure);
        m_prompter.error(Payments::notStoredMessage(failure.message()));
        return false;
    }
    // After any successful store the final mark goes, so a later cancel() no longer treats the run
    // as showing its last payment.
    m_finalMark = false;
    m_final->clear();
    return true;
}

void PaymentFormWindow::cancel()
{
    // While a run is on, or its final payment is showing, cancelling reports the accumulated total
    // against the handed-over sum, switches the run off and clears its totals.
    if (m_series.lumpSumOn() || m_finalMark) {
        m_prompter.inform(PaymentForm::enteredMessage(m_series.accumulatedTotal(),
                                                      Money::parse(m_handedOver->text()).value_or(Money{}),
                                                      m_proposal.currency));
        m_series.setLumpSumOn(false);
        m_series.setAutoEnter(false);
        m_series.clearTotals();
        m_endedRun = true;
    }
    m_finalMark = false;
    m_final->clear();
    // The base class is named because this class's reject() calls cancel() and would recurse.
    QDialog::reject();
}

// Escape reaches reject(), so it ends a running series just as the cancel button does.
void PaymentFormWindow::reject() { cancel(); }

QString PaymentFormWindow::totalText() const { return m_total->text(); }
QString PaymentFormWindow::changeText() const { return m_change->text(); }
QString PaymentFormWindow::latenessText() const { return m_lateness->text(); }
QString PaymentFormWindow::estimateText() const { return m_estimate->text(); }
QString PaymentFormWindow::headerText() const { return m_header->text(); }
