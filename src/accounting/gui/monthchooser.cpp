/*
 * Builds a small modal dialog that asks for a year within a range and one of the month names,
 * starting from a proposed period. choose runs the dialog and returns a Period on acceptance and
 * no value otherwise.
 */
#include "accounting/gui/monthchooser.h"

#include "accounting/months.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>


MonthChooser::MonthChooser(const Period& proposed, int minYear, int maxYear, QWidget* parent)
    : QDialog(parent)
    , m_year(new QSpinBox(this))
    , m_month(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Выберите год и месяц"));
    setObjectName(QStringLiteral("monthChooser"));
    // The upper bound is raised to at least the lower one, so an inverted range such as 2020..2018
    // becomes 2020..2020; QSpinBox then clamps the proposed year into the range.
    m_year->setRange(minYear, std::max(minYear, maxYear));
    m_year->setValue(proposed.year);
    m_year->setObjectName(QStringLiteral("year"));
    m_month->addItems(Months::names());
    // The month is 1-based and clamped before being turned into a 0-based index, so 0 selects the
    // first name and 15 selects the twelfth.
    m_month->setCurrentIndex(std::clamp(proposed.month, 1, 12) - 1);
    m_month->setObjectName(QStringLiteral("month"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Год"), m_year);
    form->addRow(QStringLiteral("Месяц"), m_month);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Выбрать"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Выберите год и месяц"), this));
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// The 0-based combo index is turned back into a 1-based month.
Period MonthChooser::period() const { return {m_year->value(), m_month->currentIndex() + 1}; }

std::optional<Period> MonthChooser::choose(QWidget* parent, const Period& proposed, int minYear, int maxYear)
{
    MonthChooser dialog(proposed, minYear, maxYear, parent);
    // Only the accept button accepts: closing the window or Esc is a way out, not a choice.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.period();
}
