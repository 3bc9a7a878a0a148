/*
 * Builds the text of a payment QR code from the receipt settings and the document's values, and
 * draws any such text as a monochrome image through libqrencode. payload() appends cleaned
 * "|Key=Value" fields after a fixed header. image() encodes the UTF-8 bytes and draws each module
 * as a square block of pixels inside a white margin.
 */
#include "documents/paymentqr.h"

#include "documents/documentkeys.h"
#include "store/settings.h"

#include <qrencode.h>

using namespace Qt::StringLiterals;

namespace {
// Blanks out "|", CR and LF so a value cannot start a new field, then trims it: the value "Main
// St.|5\n" becomes "|Key=Main St. 5".
QString field(const QString& key, QString value)
{
    value.replace(u'|', u' ');
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return u'|' + key + u'=' + value.trimmed();
}
} // namespace

QString PaymentQr::payload(const SettingsFile& ini, const std::optional<Money>& total, const QString& purpose,
                           const QString& address, const QString& surname)
{
    QString text = u"ST00012"_s;
    text += field(u"Name"_s, ini.get(DocKeys::PayeeName));
    // Only the first 20 characters of the account are used, as in the PD-4 checks and the receipt
    // fields.
    text += field(u"PersonalAcc"_s, ini.get(DocKeys::PayeeAccount).left(20));
    text += field(u"BankName"_s, ini.get(DocKeys::PayeeBank));
    text += field(u"BIC"_s, ini.get(DocKeys::Bic));
    text += field(u"CorrespAcc"_s, ini.get(DocKeys::CorrespondentAccount));
    // Sum appears only when a total is given; it is the rounded total's units divided by 100 in
    // integer division, so any remainder is dropped.
    if (total)
        text += field(u"Sum"_s, QString::number(total->roundedToKopecks().units() / 100));
    text += field(u"Purpose"_s, purpose);
    text += field(u"PayerAddress"_s, address);
    text += field(u"LastName"_s, surname);
    return text;
}

QImage PaymentQr::image(const QString& payload)
{
    constexpr int Quiet = 4;
    constexpr int Scale = 4;
    // The code stays null for an empty payload, and libqrencode returns null when it cannot encode
    // the bytes, for instance when there are too many; both cases fall through to a blank image.
    QRcode* code = nullptr;
    if (!payload.isEmpty()) {
        const QByteArray utf8 = payload.toUtf8();
        code = QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0,
                                 QR_ECLEVEL_M);
    }
    // Without a code the side still counts 21 modules: (21 + 2·4)·4 gives an all-white square of
    // 116 pixels.
    const int modules = code ? code->width : 21;
    const int side = (modules + 2 * Quiet) * Scale;
    QImage img(side, side, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    img.fill(0);
    if (code) {
        // Colour index 0 is white, so fill(0) cleared the image; the lowest bit of each
        // libqrencode module byte marks a dark module, drawn as a Scale×Scale block shifted by the
        // quiet zone.
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x)
                if (code->data[y * modules + x] & 1)
                    for (int dy = 0; dy < Scale; ++dy)
                        for (int dx = 0; dx < Scale; ++dx)
                            img.setPixel((x + Quiet) * Scale + dx, (y + Quiet) * Scale + dy, 1);
        QRcode_free(code);
    }
    return img;
}
