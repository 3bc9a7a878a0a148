/*
 * Shows two buttons whose clicks set the chosen source and accept the dialog. The preset picks the
 * default, focused button, so Enter repeats the last choice. If the dialog is closed without a
 * click, m_chosen keeps the preset.
 */
#include "documents/gui/receiptsourcechooser.h"

#include <QHBoxLayout>
#include <QPushButton>

ReceiptSourceChooser::ReceiptSourceChooser(Source preset, QWidget* parent) : QDialog(parent), m_chosen(preset)
{
    setObjectName(QStringLiteral("receiptSource"));
    setWindowTitle(QStringLiteral("Брать размер оплаты "));
    auto* row = new QHBoxLayout(this);
    m_payment = new QPushButton(QStringLiteral("Из оплаты"), this);
    m_payment->setObjectName(QStringLiteral("fromPayment"));
    m_charge = new QPushButton(QStringLiteral("Из начисления"), this);
    m_charge->setObjectName(QStringLiteral("fromCharge"));
    row->addWidget(m_payment);
    row->addWidget(m_charge);
    // Any preset other than Payment makes the charge button the default.
    QPushButton* preferred = preset == Source::Payment ? m_payment : m_charge;
    preferred->setDefault(true);
    preferred->setFocus();
    connect(m_payment, &QPushButton::clicked, this, [this] {
        m_chosen = Source::Payment;
        accept();
    });
    connect(m_charge, &QPushButton::clicked, this, [this] {
        m_chosen = Source::Charge;
        accept();
    });
}
