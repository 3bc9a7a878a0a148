#pragma once

#include "register/paymentlistmodel.h"

#include <QDateTime>
#include <QString>

// The texts under the payments grid about the latest entered payment of the client.
struct LastPaymentHint {
    QString hint;   // the grid's hint, with the amounts
    QString status; // the status bar's text, without them

    // payments: latest entered first; balance empty when the client has none (empty list).
    static LastPaymentHint make(const std::vector<PaymentListModel::Row>& payments, const QString& balance,
                                const QString& currency, const QDateTime& now);
};
