#pragma once

#include <QByteArray>
#include <QString>

// Text files of this program are UTF-8. Older versions wrote them in the Windows code page
// (CP1251); a file that is not valid UTF-8 is one of theirs. A UTF-8 byte-order mark is skipped.
QString decodeLegacyText(QByteArray bytes);
