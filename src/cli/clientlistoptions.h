#pragma once

#include <QString>
#include <QStringList>

struct ClientFilter;

namespace Cli {
// The options that choose the client list as the main window's filter bar does: --surname,
// --street, --house, --block, --flat, --contract, --phone, --mobile, --tariff, the balance under
// `balanceFlag`, --exact and --sort street|name. Takes them out of args into the filter; false
// (with a usage line written by the caller) when a value is missing or --sort is unknown.
bool takeClientListOptions(QStringList& args, ClientFilter& filter, const QString& balanceFlag = QStringLiteral("--balance"));
// The options above as a usage line.
const char* clientListUsage();
} // namespace Cli
