#pragma once

#include "documents/receipts.h"

#include <QString>

struct CliContext;
class DatabaseSession;

// Output of the receipt commands of tarvena-cli, shared by `print` and `pay --print`.
namespace CliPrinting {
// Writes the job as a PDF file, recording what it issued, and prints one line per document
// (client, number, year) and then "pages" and the number of sheets. Throws Refusal.
void toPdf(CliContext& c, DatabaseSession& session, Receipts::ReceiptJob& job, const QString& pdf);
// "receipt", "pd4", "order", "check"; none for anything else.
std::optional<Receipts::Form> form(const QString& name);
} // namespace CliPrinting
