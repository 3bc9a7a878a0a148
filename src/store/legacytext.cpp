/*
 * Decodes file bytes as UTF-8, falling back to CP1251 when UTF-8 decoding reports an error.
 */
#include "store/legacytext.h"

#include <QStringDecoder>

QString decodeLegacyText(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Latin-1 is used when no CP1251 codec exists.
    QStringDecoder cp1251("windows-1251");
    return cp1251.isValid() ? QString(cp1251.decode(bytes)) : QString::fromLatin1(bytes);
}
