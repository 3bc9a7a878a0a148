/*
 * Replaces a whole file through QSaveFile, so a failed write leaves the old file as it was.
 */
#include "store/atomicfile.h"

#include <QSaveFile>

namespace AtomicFile {

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

} // namespace AtomicFile
