/*
 * Builds the grid hint, which carries the base, additional and penalty amounts, and the shorter
 * status text, which leaves them out. Both texts end with the balance and currency. Only the first
 * row is read, so it must be the latest entered payment.
 */
#include "register/lastpaymenthint.h"

LastPaymentHint LastPaymentHint::make(const std::vector<PaymentListModel::Row>& payments, const QString& balance,
                                      const QString& currency, const QDateTime& now)
{
    LastPaymentHint h;
    const QString tail = QStringLiteral("Баланс  ") + balance + u' ' + currency;
    if (payments.empty()) {
        // With no payments, both texts are the same sentence followed by the balance.
        h.hint = h.status = QStringLiteral("Оплаты отсутствуют. ") + tail;
        return h;
    }
    const PaymentListModel::Row& p = payments.front();
    const QString head = QStringLiteral("Последняя абон. плата за ") + p.month + u' ' + QString::number(p.year)
                         + QStringLiteral(" года поступила ") + (p.date.isValid() ? p.date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
    // Days run from the payment date to now's date, so the 1st to the 11th gives 10. An invalid
    // date gives 0 days and an empty date text.
    const qint64 days = p.date.isValid() ? p.date.daysTo(now.date()) : 0;
    const QString age = QStringLiteral(". ") + QString::number(days) + QStringLiteral(" дней назад, ") + tail;
    h.hint = head + QStringLiteral(" в размере аб. ") + p.base.toDisplay() + u' ' + currency + QStringLiteral(" доп. ")
             + p.additional.toDisplay() + u' ' + currency + QStringLiteral(" пени ") + p.penalty.toDisplay() + u' '
             + currency + age;
    h.status = head + age;
    return h;
}
