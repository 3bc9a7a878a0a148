/*
 * Writes the spreadsheet log of a bulk run and the list of selected clients. start writes the
 * title, then the captions of the fields read from stolb.ini, and optionally the card caption.
 * clientRow fills one client's cells through textCell and dateCell with the row's looks. write and
 * writeSelection then put one row per client from the first data row and call finish.
 */
#include "connection/masslog.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "exchange/sheetwriter.h"
#include "store/displaysettings.h"
#include "store/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Rows and columns are zero-based in the writer: the title at (0, 1) lands in B1, the captions at
// index 1 in row 2, and the clients start at index 2.
constexpr int FirstRow = 2; // row 3

// Columns A to O and the caption key of each.
const char* const CaptionKeys[] = {"familie", "ime", "otchestvo", "filial", "ulitca", "korpus", "dom", "kvartira",
                                   "telef",   "datpod", "numdog", "datdog", "varopl", "prim",   "balans"};
// Comes right after the fifteen caption columns, indices 0 to 14.
constexpr int CardColumn = 15; // P

std::unique_ptr<SheetWriter> start(const QString& path, const QString& programFolder, const QString& title, bool card)
{
    std::unique_ptr<SheetWriter> w = SheetWriter::create(path, QStringLiteral("Лист1"));
    w->text(0, 1, title, SheetWriter::Title);
    const IniFile stolb(programFolder + QStringLiteral("stolb.ini"));
    int col = 0;
    for (const char* key : CaptionKeys)
        w->text(1, col++, FieldCaptions::read(stolb, QString::fromLatin1(key)), SheetWriter::Bold | SheetWriter::RedText);
    if (card)
        w->text(1, CardColumn, QStringLiteral("DV-crypt"), SheetWriter::Bold | SheetWriter::RedText);
    // Columns J and L, indices 9 and 11, hold the two dates of a row.
    w->columnWidth(9, 12);
    w->columnWidth(11, 12);
    return w;
}

void textCell(SheetWriter& w, int row, int col, const QString& value, SheetWriter::Looks looks)
{
    // An empty value writes nothing in a plain row. A styled row still gets a blank cell, so that
    // a red fill covers the whole row without gaps.
    if (value.isEmpty()) {
        if (looks != SheetWriter::Plain)
            w.blank(row, col, looks);
        return;
    }
    // Non-empty text carries the TextFormat flag on top of the row's looks.
    w.text(row, col, value, looks | SheetWriter::TextFormat);
}

void dateCell(SheetWriter& w, int row, int col, const QDate& value, SheetWriter::Looks looks)
{
    if (value.isValid())
        w.date(row, col, value, looks);
    else if (looks != SheetWriter::Plain)
        w.blank(row, col, looks);
}

void clientRow(SheetWriter& w, int row, const MassClient& c, bool card, SheetWriter::Looks looks)
{
    textCell(w, row, 0, c.surname, looks);
    textCell(w, row, 1, c.firstName, looks);
    textCell(w, row, 2, c.patronymic, looks);
    textCell(w, row, 3, c.branch, looks);
    textCell(w, row, 4, c.street, looks);
    textCell(w, row, 5, c.block, looks);
    textCell(w, row, 6, c.house, looks);
    textCell(w, row, 7, c.flat, looks);
    textCell(w, row, 8, c.phone, looks);
    dateCell(w, row, 9, c.connectedOn, looks);
    textCell(w, row, 10, c.contract, looks);
    dateCell(w, row, 11, c.contractDate, looks);
    if (c.variant)
        w.number(row, 12, *c.variant, looks);
    else if (looks != SheetWriter::Plain)
        w.blank(row, 12, looks);
    textCell(w, row, 13, c.notes, looks);
    // The balance is written in every row, zero included.
    w.money(row, 14, c.balance, looks);
    if (card)
        textCell(w, row, CardColumn, c.card, looks);
}

} // namespace

QString MassLog::savePath(const QString& programFolder, const QDateTime& started)
{
    // A run started at 2026-12-14 10:00:00 gives "<folder>save/massovoe_2026-12-14_10-00-00.xlsx".
    // The folder is joined as is, so it has to end with a separator.
    return programFolder + QStringLiteral("save/massovoe_") + started.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
           + QStringLiteral(".xlsx");
}

void MassLog::write(const QString& path, const QString& programFolder, const MassConnection::Request& request,
                    const MassConnection::Report& report)
{
    OperationScope op(QStringLiteral("MassLog"), path);
    // Creates the save folder when it is not there yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The identifier of the conditional-access system goes with the disconnection of debtors.
    const bool card = request.action == MassConnection::Action::Disconnect
                      && request.scope == MassConnection::Scope::Threshold;
    std::unique_ptr<SheetWriter> w = start(path, programFolder, MassConnection::title(request.action, report.started), card);
    int row = FirstRow;
    bool red = false;
    for (const MassConnection::Row& r : report.rows) {
        // A row the run did not change (done false) is filled red.
        clientRow(*w, row++, r.client, card, r.done ? SheetWriter::Plain : SheetWriter::RedFill);
        red = red || !r.done;
    }
    if (red)
        w->text(row - 1 + 5, 0, MassConnection::footnote(request.action));
    w->finish();
}

void MassLog::writeSelection(const QString& path, const QString& programFolder, const std::vector<MassClient>& clients)
{
    OperationScope op(QStringLiteral("MassLog.selection"), path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A selection never has the card column.
    std::unique_ptr<SheetWriter> w = start(path, programFolder, QStringLiteral("Список выделеных клиентов"), false);
    int row = FirstRow;
    for (const MassClient& c : clients)
        clientRow(*w, row++, c, false, SheetWriter::Plain);
    w->finish();
}
