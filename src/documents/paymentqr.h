#pragma once

#include "common/money.h"

#include <QImage>
#include <QString>
#include <optional>

class SettingsFile;

// The payment QR code that banking apps scan: "ST00012" followed by "|Key=Value" fields, UTF-8.
namespace PaymentQr {
// The text of the code: the payee's details from the receipt settings, the total in kopecks
// ("Sum", left out for a blank receipt), the purpose, the payer's address and surname. A "|" (or
// a line break) inside a value would end the field early and becomes a blank.
QString payload(const SettingsFile& ini, const std::optional<Money>& total, const QString& purpose,
                const QString& address, const QString& surname);
// The code as a black-on-white image with its quiet zone, four pixels per module; a white square
// for an empty payload (or one too long for a code).
QImage image(const QString& payload);
} // namespace PaymentQr
