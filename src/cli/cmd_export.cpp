// export: the client list, the clients with their debts, the duplicate clients and one client's
// payments as spreadsheets (.xlsx or .csv, by the file's extension).
#include "cli/cli.h"
#include "cli/clientlistoptions.h"

#include "common/errors.h"
#include "common/progress.h"
#include "exchange/clientsheetexport.h"
#include "exchange/debtsheetexport.h"
#include "exchange/duplicateclients.h"
#include "exchange/paymentsheetexport.h"
#include "register/clientfilter.h"
#include "register/clients.h"
#include "store/databasesession.h"

#include <QDir>
#include <QFileInfo>

namespace {

int usage(CliContext& c)
{
    // Usage names the four kinds; the LIST part is filled in from Cli::clientListUsage so it
    // matches takeClientListOptions.
    c.err << "usage: tarvena-cli export clients [LIST] --out FILE     the client list (filter and order as given)\n"
             "       tarvena-cli export debts [LIST] --out FILE       the same clients with what each owes\n"
             "       tarvena-cli export duplicates --out FILE         clients sharing surname, street and house\n"
             "       tarvena-cli export payments --client N --out FILE   one client's payments\n"
             "  LIST: "
          << Cli::clientListUsage()
          << "\n"
             "  FILE ends in .xlsx or .csv; each with [--db PATH]\n";
    return Cli::Usage;
}

void tell(CliContext& c, const ExportReport& report)
{
    // The path is made absolute and printed with native separators, followed by a tab and the
    // number of rows written.
    c.out << QDir::toNativeSeparators(QFileInfo(report.path).absoluteFilePath()) << '\t' << report.rows << '\n';
}

int exportSheet(CliContext& c)
{
    bool ok = true;
    const QString db = Cli::databasePath(c, &ok);
    if (!ok || c.args.isEmpty())
        return usage(c);
    // The kind is taken before --out, so it must be the first word once the database option is
    // removed.
    const QString what = c.args.takeFirst();
    const QString out = Cli::takeOption(c.args, QStringLiteral("--out"), &ok);
    // A missing or empty --out gives usage.
    if (!ok || out.isEmpty())
        return usage(c);
    // The format is known before anything is read.
    if (!SheetWriter::formatOf(out))
        throw Refusal(QStringLiteral("Файл %1: таблицу можно сохранить в формате .xlsx или .csv.")
                          .arg(QDir::toNativeSeparators(out)));

    if (what == u"clients" || what == u"debts") {
        ClientFilter filter;
        // Client list options fill the filter, and any word left over gives usage.
        if (!Cli::takeClientListOptions(c.args, filter) || !c.args.isEmpty())
            return usage(c);
        if (filter.balanceIsInvalid()) {
            c.err << "Баланс должен быть суммой: " << filter.balance << "\n";
            return Cli::Usage;
        }
        auto s = Cli::openSession(c, db);
        // The rows are selected once as of today. clients and debts differ only in the writer and
        // title applied to the same row set.
        const ClientSheetExport::RowSet rows = ClientSheetExport::clientList(s->db(), filter, s->clock().today());
        tell(c, what == u"clients"
                    ? ClientSheetExport::write(*s, rows, ClientSheetExport::clientsTitle(), out, Progress::none())
                    : DebtSheetExport::write(*s, rows, DebtSheetExport::title(), out, Progress::none()));
        return Cli::Done;
    }
    if (what == u"duplicates") {
        if (!c.args.isEmpty())
            return usage(c);
        auto s = Cli::openSession(c, db);
        // With no duplicates the command refuses and writes no file.
        if (DuplicateClients::count(s->db()) == 0) {
            c.err << DuplicateClients::noneFoundMessage() << '\n';
            return Cli::Refused;
        }
        tell(c, ClientSheetExport::write(*s, DuplicateClients::rowSet(), DuplicateClients::title(), out,
                                         Progress::none()));
        return Cli::Done;
    }
    if (what == u"payments") {
        const QString number = Cli::takeOption(c.args, QStringLiteral("--client"), &ok);
        // A missing --client leaves empty text, which toInt rejects, so the command ends in usage.
        const int client = number.toInt(&ok);
        if (!ok || client <= 0 || !c.args.isEmpty())
            return usage(c);
        auto s = Cli::openSession(c, db);
        // The client must exist before a sheet is written, otherwise a Refusal names the number.
        if (!Clients::readIfPresent(s->db(), client))
            throw Refusal(Clients::noSuchClientMessage(client));
        tell(c, PaymentSheetExport::write(*s, PaymentSheetExport::ofClient(client),
                                          PaymentSheetExport::titleOfClient(client), out, Progress::none()));
        return Cli::Done;
    }
    // Any other kind word ends in usage.
    return usage(c);
}

const Cli::Registration reg(QStringLiteral("export"), &exportSheet,
                            "export clients|debts [LIST] --out FILE | duplicates --out FILE | payments --client N --out FILE\n"
                            "                               spreadsheets (.xlsx, .csv) of the client list, debts, duplicates, payments");

} // namespace
