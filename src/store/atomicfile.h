#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that never leave a half-written file: the bytes go to a temporary file
// beside the target, which replaces the target only once everything is written.
namespace AtomicFile {
// False when the file cannot be written; then `error`, when given, gets the reason and the
// previous file is untouched.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);
} // namespace AtomicFile
