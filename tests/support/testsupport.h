#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class Database;

namespace TestSupport {
// A new database made by the real schema code, as VevoR.mdb in the folder.
std::unique_ptr<Database> createDatabase(const QString& folder);
// Path of a helper program given to the tests by the build (TARVENA_CLI, TARVENA_PEER).
QString program(const char* environmentVariable);
// Writes bytes to a file, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
} // namespace TestSupport
