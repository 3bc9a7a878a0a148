/*
 * Shows an ImportReport before anything is written. The window title carries the file's name, and
 * a wrapped label shows the report's question. Below it is a read-only table with one row per
 * report line, in the columns row, result, column and reason, where refused lines are dark red.
 * "Импортировать" closes the dialog with Accepted, which `ImportCommands::confirm` takes as the
 * go-ahead. The button is enabled only when the report accepted at least one row. "Отмена" is the
 * default button, so pressing Enter rejects the import instead of starting it.
 */
#include "exchange/gui/importreportdialog.h"

#include "exchange/importreport.h"

#include <QBrush>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ImportReportDialog::ImportReportDialog(const ImportReport& report, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Импорт из файла ") + QFileInfo(report.file).fileName());
    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(report.question(), this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    layout->addWidget(summary);

    // One table row per report line, with four columns that match the header labels below.
    auto* table = new QTableWidget(int(report.lines.size()), 4, this);
    table->setObjectName(QStringLiteral("reportTable"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Строка"), QStringLiteral("Результат"), QStringLiteral("Столбец"), QStringLiteral("Причина")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < int(report.lines.size()); ++i) {
        const ImportLine& l = report.lines[std::size_t(i)];
        // The cells follow the header order: the sheet row number, the accepted or refused word,
        // the column, the reason.
        const QStringList cells{QString::number(l.row), l.accepted ? ImportReport::acceptedWord() : ImportReport::refusedWord(),
                                l.column, l.reason};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Every cell of a refused line is dark red, so refused lines stand out across the
            // whole row.
            if (!l.accepted)
                item->setForeground(QBrush(Qt::darkRed));
            table->setItem(i, c, item);
        }
    }
    table->resizeColumnsToContents();
    layout->addWidget(table);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go = buttons->addButton(QStringLiteral("Импортировать"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("importButton"));
    // With no accepted row, the dialog can only be cancelled.
    go->setEnabled(report.accepted() > 0);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // As the default button, Cancel answers Enter.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // This is only the starting size; the last column stretches to fill the width.
    resize(760, 480);
}
