#pragma once

#include "common/period.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QSpinBox;

// The month chooser: "Выберите год и месяц", a year field and the twelve months. Accepting gives
// the period; the cancel button, the close box and Esc cancel.
class MonthChooser : public QDialog {
    Q_OBJECT
public:
    MonthChooser(const Period& proposed, int minYear, int maxYear, QWidget* parent = nullptr);
    Period period() const;

    static std::optional<Period> choose(QWidget* parent, const Period& proposed, int minYear, int maxYear);

private:
    QSpinBox* m_year;
    QComboBox* m_month;
};
