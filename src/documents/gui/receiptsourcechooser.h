#pragma once

#include <QDialog>

class QPushButton;

// "Брать размер оплаты ": whether "Квитанцию" prints from the current payment row or from the
// current charge row. The choice made last is the default button, so Enter repeats it.
class ReceiptSourceChooser : public QDialog {
    Q_OBJECT
public:
    enum class Source { Payment, Charge };

    ReceiptSourceChooser(Source preset, QWidget* parent = nullptr);
    Source chosen() const { return m_chosen; }
    QPushButton* paymentButton() const { return m_payment; }
    QPushButton* chargeButton() const { return m_charge; }

private:
    Source m_chosen;
    QPushButton* m_payment;
    QPushButton* m_charge;
};
