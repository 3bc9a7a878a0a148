/*
 * Builds the form for one custom field: a table box with a description of the chosen table, a name
 * edit, a type box, a sum check box and a caption edit. Whenever the table or the type changes,
 * tableOrTypeChanged() clears the sum flag and the caption. updateSumState() then enables those
 * two only where CustomFields::maySum allows them. setField() loads a registered field without
 * that clearing. field() reads back what is entered and leaves out a disabled sum flag or caption.
 */
#include "queries/gui/fielddialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FieldDialog::FieldDialog(Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode) {
    setObjectName(QStringLiteral("fieldDialog"));
    setWindowTitle(mode == Mode::Add ? QStringLiteral("Определение поля")
                                     : QStringLiteral("Изменение поля"));

    m_table = new QComboBox(this);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->addItems(CustomFields::tables());
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("tableDescription"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setMaxLength(64);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("type"));
    m_type->addItems(CustomFields::typeNames());
    m_sum = new QCheckBox(QStringLiteral("считать в сумму"), this);
    m_sum->setObjectName(QStringLiteral("sum"));
    m_caption = new QLineEdit(this);
    m_caption->setObjectName(QStringLiteral("caption"));

    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(m_table);
    tableRow->addWidget(m_description, 1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя таблицы"), tableRow);
    form->addRow(QStringLiteral("Имя поля"), m_name);
    form->addRow(QStringLiteral("тип поля"), m_type);
    form->addRow(QString(), m_sum);
    form->addRow(QStringLiteral("Название столбца"), m_caption);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(QStringLiteral("Подтвердить"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->setDefault(true);
    QPushButton* close =
        buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // A column name cannot hold a blank: show the "_" it will get at once.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.contains(u' '))
            return;
        const int cursor = m_name->cursorPosition();
        m_name->setText(CustomFields::normalizedName(text));
        m_name->setCursorPosition(cursor);
    });
    connect(m_table, &QComboBox::currentIndexChanged, this, [this] { tableOrTypeChanged(); });
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { tableOrTypeChanged(); });
    // addItems already made index 0 current before these connections existed, so setting it again
    // emits nothing. The direct call below sets the description and the enabled state for the
    // first entries.
    m_table->setCurrentIndex(0);
    m_type->setCurrentIndex(0);
    tableOrTypeChanged();
}

void FieldDialog::setField(const CustomField& f) {
    {
        // Blocked so that switching the table and the type does not run tableOrTypeChanged(),
        // which would clear the flag and caption about to be shown. The description and enabled
        // state are set by hand below.
        const QSignalBlocker blockTable(m_table);
        const QSignalBlocker blockType(m_type);
        // indexOf gives -1 for a table not in the list, which falls back to the first entry.
        m_table->setCurrentIndex(std::max(0, int(CustomFields::tables().indexOf(f.table))));
        // This relies on CustomField::Type listing its values in the same order as typeNames().
        m_type->setCurrentIndex(int(f.type));
    }
    m_description->setText(CustomFields::tableDescription(f.table));
    m_name->setText(f.name);
    updateSumState();
    // A stored flag or caption is shown only where the table and type allow it.
    m_sum->setChecked(f.sum && m_sum->isEnabled());
    m_caption->setText(m_caption->isEnabled() ? f.caption : QString());
    // In change mode only the sum flag and the caption stay editable, which is all
    // CustomFields::change stores.
    if (m_mode == Mode::Change) {
        m_table->setEnabled(false);
        m_name->setEnabled(false);
        m_type->setEnabled(false);
    }
}

CustomFields::NewField FieldDialog::field() const {
    CustomFields::NewField f;
    f.table = m_table->currentText();
    // Trimmed before normalizing, so outer blanks are dropped rather than turned into "_". For
    // example, " my field " gives "my_field".
    f.name = CustomFields::normalizedName(m_name->text().trimmed());
    f.type = m_type->currentText();
    // A disabled box counts as unchecked, whatever it holds.
    f.sum = m_sum->isEnabled() && m_sum->isChecked();
    f.caption = m_caption->isEnabled() ? m_caption->text().trimmed() : QString();
    return f;
}

void FieldDialog::tableOrTypeChanged() {
    m_description->setText(CustomFields::tableDescription(m_table->currentText()));
    // A flag or caption chosen for one combination must not carry over to another, where it may
    // not be allowed at all.
    m_sum->setChecked(false);
    m_caption->clear();
    updateSumState();
}

void FieldDialog::updateSumState() {
    const std::optional<CustomField::Type> type = CustomFields::typeOf(m_type->currentText());
    const bool may = type && CustomFields::maySum(m_table->currentText(), *type);
    m_sum->setEnabled(may);
    m_caption->setEnabled(may);
}
