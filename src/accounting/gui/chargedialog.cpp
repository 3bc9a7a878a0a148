/*
 * Shows the form for entering or changing one charge of a client. prepareNew or prepareEdit is
 * called before exec: each sets the client, the key (0 for a new charge) and the fields, and shows
 * the penalty estimate. On Сохранить, save parses the fields into a ChargeEntry and adds or
 * changes the charge, and the dialog closes only when that succeeds. Custom fields bound to Nach
 * become extra rows, and their edits are kept by field name.
 */
#include "accounting/gui/chargedialog.h"

#include "accounting/amounttext.h"
#include "accounting/charges.h"
#include "accounting/months.h"
#include "accounting/penalties.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/listfile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ChargeDialog::ChargeDialog(const Context& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("chargeDialog"));
    setWindowTitle(QStringLiteral("Начисление"));
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);

    m_month = new QComboBox(this);
    m_month->setObjectName(QStringLiteral("month"));
    m_month->addItems(Months::names());
    m_form->addRow(QStringLiteral("Месяц"), m_month);

    m_year = new QComboBox(this);
    m_year->setObjectName(QStringLiteral("year"));
    m_year->setEditable(true);
    // The year list is editable, and setPeriod adds any year outside it, so the list limits no
    // choice.
    for (int y = 2005; y <= 2016; ++y)
        m_year->addItem(QString::number(y));
    m_form->addRow(QStringLiteral("Год"), m_year);

    m_base = new QLineEdit(this);
    m_base->setObjectName(QStringLiteral("base"));
    m_form->addRow(QStringLiteral("Размер абонентской платы"), m_base);
    m_extra = new QLineEdit(this);
    m_extra->setObjectName(QStringLiteral("extra"));
    m_form->addRow(QStringLiteral("Размер платежа за доп. услуги"), m_extra);

    auto* penaltyRow = new QHBoxLayout;
    m_penalty = new QLineEdit(QStringLiteral("0"), this);
    m_penalty->setObjectName(QStringLiteral("penalty"));
    m_takeEstimate = new QToolButton(this);
    m_takeEstimate->setObjectName(QStringLiteral("takeEstimate"));
    m_takeEstimate->setText(QStringLiteral("<<"));
    m_takeEstimate->setToolTip(QStringLiteral("Внести предполагаемую пеню \nв поле начисления"));
    penaltyRow->addWidget(m_penalty, 1);
    penaltyRow->addWidget(m_takeEstimate);
    m_penaltyCaption = new QLabel(QStringLiteral("Пеня"), this);
    m_form->addRow(m_penaltyCaption, penaltyRow);
    // Copies the penalty suggested by the last successful estimate into the penalty field.
    connect(m_takeEstimate, &QToolButton::clicked, this, [this] { m_penalty->setText(amountText(m_suggestion)); });

    m_purpose = new QComboBox(this);
    m_purpose->setObjectName(QStringLiteral("purpose"));
    m_purpose->setEditable(true);
    // Purposes on offer come from the nazn.xxl list in the program folder; no item is selected, so
    // the field starts empty.
    m_purpose->addItems(ListFile::read(m_context.programFolder + QStringLiteral("nazn.xxl")));
    m_purpose->setCurrentIndex(-1);
    m_purpose->setEditText(QString());
    m_form->addRow(QStringLiteral("Назначение платежа за доп. услуги"), m_purpose);

    m_estimate = new QLabel(this);
    m_estimate->setObjectName(QStringLiteral("estimate"));
    m_estimate->setWordWrap(true);
    m_form->addRow(m_estimate);
    buildCustomFields();

    // Hidden widgets still take part in save: a new charge keeps the 0 penalty, and an edited one
    // keeps its stored penalty.
    if (m_context.penaltyHidden) {
        m_penalty->hide();
        m_penaltyCaption->hide();
        m_takeEstimate->hide();
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);
    QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    connect(save, &QPushButton::clicked, this, [this] {
        // The dialog closes only when save succeeds; after a refusal it stays open with the fields
        // as typed.
        if (this->save())
            accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Zero is shown as 0 rather than through curtost.
QString ChargeDialog::amountText(Money m) { return m.isZero() ? QStringLiteral("0") : AmountText::curtost(m); }

void ChargeDialog::buildCustomFields()
{
    // Without a session no custom fields are added.
    if (!m_context.session)
        return;
    for (const CustomField& f : CustomFields::bound(m_context.session->db(), QStringLiteral("Nach")).fields) {
        auto* edit = new QLineEdit(this);
        // Each field gets a custom_ object name and is kept in m_custom under its name, which save
        // and prepareEdit use as the key.
        edit->setObjectName(QStringLiteral("custom_") + f.name);
        m_form->addRow(f.shownCaption(), edit);
        m_custom.insert(f.name, edit);
    }
}

void ChargeDialog::setPeriod(const Period& period)
{
    // Months 1 to 12 map to combo indexes 0 to 11.
    m_month->setCurrentIndex(period.month - 1);
    const QString year = QString::number(period.year);
    if (m_year->findText(year) < 0)
        m_year->addItem(year);
    m_year->setCurrentText(year);
}

void ChargeDialog::showEstimate(int client, const Period& period)
{
    try {
        const Penalties::Estimate e = Penalties::estimate(m_context.session->db(), client, period,
                                                          Lateness::dueDay(*m_context.session),
                                                          Lateness::rate(*m_context.session),
                                                          m_context.session->clock().today(), m_context.currency);
        // On a date error the text goes to a message, and the label and suggestion keep their
        // earlier values.
        if (e.dateError) {
            m_context.prompter->inform(e.text);
            return;
        }
        m_estimate->setText(e.text);
        m_suggestion = e.suggestion;
    } catch (const TarvenaError& e) {
        // A database failure is reported, but the dialog still opens.
        m_context.prompter->failed(e);
    }
}

void ChargeDialog::prepareNew(int client, const Period& period, Money base)
{
    m_client = client;
    // A key of 0 makes save add a new charge.
    m_key = 0;
    setPeriod(period);
    m_base->setText(amountText(base));
    m_extra->clear();
    m_penalty->setText(QStringLiteral("0"));
    for (QLineEdit* e : std::as_const(m_custom))
        e->clear();
    showEstimate(client, period);
}

bool ChargeDialog::prepareEdit(qint64 key)
{
    const std::optional<ChargeRow> row = Charges::find(m_context.session->db(), key);
    if (!row) {
        m_context.prompter->inform(QStringLiteral("Начисление не найдено: возможно, его удалил другой пользователь."));
        return false;
    }
    if (!row->period.isValid()) {
        m_context.prompter->inform(Charges::brokenRowMessage());
        return false;
    }
    m_client = row->client;
    m_key = key;
    setPeriod(row->period);
    // A base stored as empty shows as an empty field, not as 0.
    m_base->setText(row->baseEmpty ? QString() : amountText(row->base));
    m_extra->setText(amountText(row->extra));
    m_penalty->setText(amountText(row->penalty));
    m_purpose->setEditText(row->purpose.trimmed());
    const QMap<QString, QString> custom = Charges::customTexts(m_context.session->db(), key);
    for (auto it = m_custom.cbegin(); it != m_custom.cend(); ++it)
        it.value()->setText(custom.value(it.key()));
    showEstimate(row->client, row->period);
    return true;
}

bool ChargeDialog::save()
{
    OperationScope op(QStringLiteral("TNachForm.Save"));
    try {
        ChargeEntry e;
        e.client = m_client;
        bool yearOk = false;
        // The year is typed text and must parse as an integer; the month is the combo index plus
        // 1.
        e.period = Period{m_year->currentText().trimmed().toInt(&yearOk), m_month->currentIndex() + 1};
        if (!yearOk)
            throw Refusal(Charges::badPeriodMessage());
        e.base = Charges::parseAmount(m_base->text(), QStringLiteral("Размер абонентской платы"));
        e.extra = Charges::parseAmount(m_extra->text(), QStringLiteral("Размер платежа за доп. услуги"));
        e.penalty = Charges::parseAmount(m_penalty->text(), QStringLiteral("Пеня"));
        e.purpose = m_purpose->currentText();
        for (auto it = m_custom.cbegin(); it != m_custom.cend(); ++it)
            e.custom.insert(it.key(), it.value()->text());
        Progress& progress = m_context.progress ? *m_context.progress : Progress::none();
        if (m_key == 0)
            m_key = Charges::add(*m_context.session, e, progress);
        else
            Charges::change(*m_context.session, m_key, e, progress);
        return true;
    } catch (const Refusal& r) {
        m_context.prompter->inform(r.message());
    } catch (const TarvenaError& e) {
        m_context.prompter->failed(e);
    }
    return false;
}
