/*
 * Edits one stored payment row: the constructor fills editable fields from a PaymentRow and the
 * user-defined "Oplata" columns, and save() reads them back into a PaymentEntry for
 * Payments::change. Each parse or store failure is reported through the Prompter and makes save()
 * return false. The ways-of-payment list is held by reference, so a way added after a successful
 * save is offered by later dialogs built from that same list.
 */
#include "accounting/gui/paymentdialog.h"

#include "accounting/months.h"
#include "accounting/payments.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "connection/periods.h"
#include "queries/customfields.h"
#include "store/databasesession.h"
#include "store/listfile.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PaymentDialog::PaymentDialog(DatabaseSession& session, Prompter& prompter, const PaymentRow& row, int client,
                             bool penaltyVisible, QStringList& ways, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_prompter(prompter)
    , m_row(row)
    , m_client(client)
    , m_ways(ways)
{
    setObjectName(QStringLiteral("paymentDialog"));
    setWindowTitle(QStringLiteral("Оплата"));
    auto line = [this](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        return e;
    };
    m_base = line(QStringLiteral("base"), row.base.toDisplay());
    m_extra = line(QStringLiteral("extra"), row.extra.toDisplay());
    m_penalty = line(QStringLiteral("penalty"), row.penalty.toDisplay());
    m_date = line(QStringLiteral("date"), row.date.isValid() ? row.date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
    m_document = line(QStringLiteral("document"), row.document);
    // The document number is capped at 10 characters here; save() passes the text on as it stands.
    m_document->setMaxLength(10);
    m_way = new QComboBox(this);
    m_way->setObjectName(QStringLiteral("way"));
    m_way->setEditable(true);
    m_way->addItems(ways);
    m_way->setCurrentText(row.way);
    m_way->setToolTip(QStringLiteral("Заполните файл FO.xxl , открыв его в программе Блокнот, местами оплаты."));
    m_month = new QComboBox(this);
    m_month->setObjectName(QStringLiteral("month"));
    m_month->addItems(Months::names());
    // Months are 1-based in Period and 0-based in the combo: month 3 selects index 2. A month of 0
    // gives index -1, no month selected, and save() then builds month 0 from that index.
    m_month->setCurrentIndex(row.period.month - 1);
    m_year = new QComboBox(this);
    m_year->setObjectName(QStringLiteral("year"));
    m_year->setEditable(true);
    for (int y = 2005; y <= 2016; ++y)
        m_year->addItem(QString::number(y));
    // A year of 0 or less leaves the year blank, and save() turns a blank year back into 0.
    m_year->setCurrentText(row.period.year > 0 ? QString::number(row.period.year) : QString());
    m_purpose = new QComboBox(this);
    m_purpose->setObjectName(QStringLiteral("purpose"));
    m_purpose->setEditable(true);
    m_purpose->addItems(ListFile::read(session.programFolder() + QStringLiteral("nazn.xxl")));
    m_purpose->setCurrentText(row.purpose.trimmed());

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Размер абонентской платы"), m_base);
    form->addRow(QStringLiteral("Размер платежа за доп. услуги"), m_extra);
    auto* penaltyCaption = new QLabel(QStringLiteral("Пеня"), this);
    form->addRow(penaltyCaption, m_penalty);
    // Only the caption and edit are hidden: save() still reads the penalty field, so a hidden
    // penalty is written back with the row's old value.
    penaltyCaption->setVisible(penaltyVisible);
    m_penalty->setVisible(penaltyVisible);
    form->addRow(QStringLiteral("Дата платежа"), m_date);
    form->addRow(QStringLiteral("Платёжный документ"), m_document);
    form->addRow(QStringLiteral("Способ платежа"), m_way);
    form->addRow(QStringLiteral("Месяц"), m_month);
    form->addRow(QStringLiteral("Год"), m_year);
    form->addRow(QStringLiteral("Назначение дополнительного платежа"), m_purpose);
    // QMap::value gives an empty string for a column with no stored text, so such fields start
    // blank.
    const QMap<QString, QString> custom = Payments::customTexts(session.db(), row.key);
    for (const CustomField& f : CustomFields::bound(session.db(), QStringLiteral("Oplata")).fields) {
        QLineEdit* e = line(QStringLiteral("custom_") + f.name, custom.value(f.name));
        form->addRow(f.shownCaption(), e);
        m_custom.insert(f.name, e);
    }

    auto* saveButton = new QPushButton(QStringLiteral("Сохранить"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    saveButton->setDefault(true);
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setAutoDefault(false);
    // save() has already told the user what went wrong when it returns false, so the dialog simply
    // stays open.
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

bool PaymentDialog::save()
{
    OperationScope op(QStringLiteral("TForm6.SaveClick"), QString::number(m_row.key));
    PaymentEntry e;
    e.client = m_client;
    const QString dateText = m_date->text().trimmed();
    // An empty date is allowed and stored as a null QDate; only non-empty text that
    // Periods::parseDate cannot read is an error.
    e.date = dateText.isEmpty() ? QDate() : Periods::parseDate(dateText);
    if (!dateText.isEmpty() && !e.date.isValid()) {
        m_prompter.error(QStringLiteral("Неверная дата платежа: ") + dateText);
        return false;
    }
    bool yearOk = true;
    const QString yearText = m_year->currentText().trimmed();
    // yearOk starts true so a blank year passes as 0; only text toInt rejects, such as "20a5",
    // stops the save.
    const int year = yearText.isEmpty() ? 0 : yearText.toInt(&yearOk);
    if (!yearOk) {
        m_prompter.error(Payments::badPeriodMessage());
        return false;
    }
    e.period = Period{year, m_month->currentIndex() + 1};
    // Base and extra share one check: a blank field is skipped and keeps the entry's default,
    // while text Money::parse rejects stops the save with that field's caption in the message.
    for (auto [field, target, caption] :
         {std::tuple{m_base, &e.base, "Размер абонентской платы"}, std::tuple{m_extra, &e.extra, "Размер платежа за доп. услуги"}}) {
        const QString text = field->text().trimmed();
        if (text.isEmpty())
            continue;
        *target = Money::parse(text);
        if (!*target) {
            m_prompter.error(QStringLiteral("В поле \"%1\" должна быть сумма: %2").arg(QString::fromUtf8(caption), text));
            return false;
        }
    }
    const QString penaltyText = m_penalty->text().trimmed();
    // A blank penalty keeps the entry's default; otherwise the parsed value is copied out of the
    // optional into e.penalty.
    if (!penaltyText.isEmpty()) {
        const std::optional<Money> p = Money::parse(penaltyText);
        if (!p) {
            m_prompter.error(QStringLiteral("В поле \"Пеня\" должна быть сумма: ") + penaltyText);
            return false;
        }
        e.penalty = *p;
    }
    e.document = m_document->text();
    e.way = m_way->currentText();
    e.purpose = m_purpose->currentText();
    for (auto it = m_custom.cbegin(); it != m_custom.cend(); ++it)
        e.custom.insert(it.key(), it.value()->text());
    // A Refusal is handled by the first handler and shows only its message; other TarvenaError
    // failures go to Prompter::failed.
    try {
        Payments::change(m_session, m_row.key, e);
    } catch (const Refusal& refusal) {
        m_prompter.error(refusal.message());
        return false;
    } catch (const TarvenaError& failure) {
        m_prompter.failed(failure);
        return false;
    }
    // The shared list grows only after the row was changed, and a blank or already listed way is
    // not added.
    if (!e.way.isEmpty() && !m_ways.contains(e.way))
        m_ways << e.way;
    return true;
}
