#include "support/testsupport.h"

#include "store/database.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace TestSupport {

std::unique_ptr<Database> createDatabase(const QString& folder)
{
    QDir().mkpath(folder);
    Database::Options options;
    options.create = true;
    auto db = Database::open(folder + QStringLiteral("/VevoR.mdb"), options);
    Schema::create(*db);
    return db;
}

QString program(const char* environmentVariable)
{
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty() || !QFileInfo::exists(path))
        qFatal("%s is not set to an existing program; run the tests through ctest", environmentVariable);
    return path;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace TestSupport
