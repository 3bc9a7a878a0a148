/*
 * Implements the window-side desk of a lump-sum run. LumpSum::interactive drives the run and calls
 * confirm for each month that needs the cashier; confirm fills the dialog from the proposal and
 * the proposed final payment, then runs it modally. The enter button parses the three typed
 * amounts, builds a PaymentForm request and passes it to PaymentForm::enter. The answer set there
 * is what confirm returns when exec ends. The proposal and fields pointers are valid only while
 * confirm runs, which is why they are cleared after exec and checked in enter.
 */
#include "accounting/gui/lumpsumdialog.h"

#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "store/databasesession.h"
#include "store/settings.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

LumpSumDialog::LumpSumDialog(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, QWidget* parent)
    : QDialog(parent), m_session(session), m_prompter(prompter), m_series(series)
{
    setWindowTitle(QStringLiteral("Ввод оплаты"));
    setObjectName(QStringLiteral("lumpSumDialog"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("header"));
    layout->addWidget(m_header);
    auto* form = new QFormLayout;
    m_base = new QLineEdit(this);
    m_base->setObjectName(QStringLiteral("base"));
    m_extra = new QLineEdit(this);
    m_extra->setObjectName(QStringLiteral("extra"));
    m_penalty = new QLineEdit(this);
    m_penalty->setObjectName(QStringLiteral("penalty"));
    // The base row has no caption; the header label above it describes the month.
    form->addRow(QString(), m_base);
    form->addRow(QStringLiteral("Дополнительные услуги"), m_extra);
    form->addRow(QStringLiteral("Пеня"), m_penalty);
    layout->addLayout(form);
    m_final = new QLabel(this);
    m_final->setObjectName(QStringLiteral("finalMark"));
    m_final->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    layout->addWidget(m_final);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("total"));
    layout->addWidget(m_total);
    auto* buttons = new QHBoxLayout;
    auto* enterButton = new QPushButton(QStringLiteral("Ввести без печати"), this);
    enterButton->setObjectName(QStringLiteral("enter"));
    enterButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(enterButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(enterButton, &QPushButton::clicked, this, [this] { enter(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

LumpSumDesk::Answer LumpSumDialog::confirm(const PaymentForm::Proposal& proposal, const PaymentForm::FinalPayment& fields)
{
    m_proposal = &proposal;
    m_fields = &fields;
    // The answer is reset so that a cancel or a window close returns a default Answer rather than
    // the previous month's.
    m_answer = Answer{};
    m_header->setText(proposal.header);
    m_base->setText(fields.fields.base.toDisplay());
    m_extra->setText(fields.fields.extra.toDisplay());
    m_penalty->setText(fields.fields.penalty.toDisplay());
    // When hidden, the field still holds the proposed penalty, and enter parses that text like the
    // others.
    m_penalty->setVisible(proposal.penaltyVisible);
    m_final->setText(fields.isFinal ? PaymentForm::finalMark() : QString());
    m_total->setText(QStringLiteral("Сумма оплаты ") + fields.total.toDisplay());
    // The final-payment message is shown before the dialog opens unless AutoAcceptLumpSum is set
    // in Tarvena.ini. The settings file is read again on every call.
    if (fields.isFinal
        && !SettingsFile(m_session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::AutoAcceptLumpSum))
        m_prompter.inform(PaymentForm::finalMessage());
    exec();
    m_proposal = nullptr;
    m_fields = nullptr;
    return m_answer;
}

void LumpSumDialog::enter()
{
    if (!m_proposal || !m_fields)
        return;
    const std::optional<Money> base = Money::parse(m_base->text());
    const std::optional<Money> extra = Money::parse(m_extra->text());
    // An empty penalty field becomes a default Money, while an empty or non-numeric base or extra
    // field fails to parse and keeps the dialog open.
    const std::optional<Money> penalty = m_penalty->text().trimmed().isEmpty() ? Money() : Money::parse(m_penalty->text());
    if (!base || !extra || !penalty) {
        m_prompter.error(QStringLiteral("Суммы оплаты должны быть числами."));
        return;
    }
    PaymentForm::Request r;
    r.entry.client = m_proposal->client;
    r.entry.period = m_proposal->period;
    r.entry.date = m_proposal->date;
    r.entry.base = *base;
    r.entry.extra = *extra;
    r.entry.penalty = *penalty;
    r.entry.document = m_proposal->document;
    r.entry.purpose = m_proposal->purpose;
    // The user-defined amounts are not shown here: they go in as proposed.
    for (auto it = m_fields->fields.custom.cbegin(); it != m_fields->fields.custom.cend(); ++it)
        r.entry.custom.insert(it.key(), it.value().toDisplay());
    r.summed = m_fields->fields.custom;
    MonthAmounts entered{*base, *extra, *penalty, m_fields->fields.custom};
    // The form total is the series total so far plus this month's entered amounts, the proposed
    // custom amounts included.
    r.formTotal = m_proposal->seriesTotal + entered.total();
    r.finalMark = m_fields->isFinal;
    try {
        const PaymentForm::Outcome o = PaymentForm::enter(m_session, m_prompter, m_series, *m_proposal, r);
        // A declined entry returns without accept, so the dialog stays open with the typed amounts
        // for the cashier to correct.
        if (o.kind == PaymentForm::Outcome::Kind::Declined)
            return;
        // Every outcome other than Stored becomes Nothing; Cancelled comes only from closing the
        // dialog, which leaves the default answer.
        m_answer.kind = o.kind == PaymentForm::Outcome::Kind::Stored ? Answer::Kind::Stored : Answer::Kind::Nothing;
        m_answer.key = o.key;
        m_answer.entered = entered;
        // accept ends the exec inside confirm, which then returns m_answer.
        accept();
    } catch (const TarvenaError& e) {
        // Failures are shown and the dialog stays open.
        m_prompter.failed(e);
    }
}

void LumpSumDialog::acceptSum(QWidget* parent, DatabaseSession& session, Prompter& prompter, PaymentSeries& series,
                              int client, bool penaltyVisible)
{
    // One dialog on the stack serves the whole run; confirm refills it for each month.
    LumpSumDialog desk(session, prompter, series, parent);
    try {
        LumpSum::interactive(session, prompter, series, client, desk, penaltyVisible);
    } catch (const TarvenaError& e) {
        prompter.failed(e);
    }
}
