/*
 * Dialog built once from a JetImport::Report: a read-only table with one row per old table, giving
 * its name, the rows read and written and its notes, and below it a short text box with the
 * report's general lines. table and lines expose the two widgets.
 */
#include "maintenance/gui/jetimportreportwindow.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

JetImportReportWindow::JetImportReportWindow(const JetImport::Report& report, QWidget* parent)
    : QDialog(parent)
    , m_table(new QTableWidget(this))
    , m_lines(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("jetImportReport"));
    setWindowTitle(QStringLiteral("Отчёт об импорте базы старого формата"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Таблицы старой базы:"), this));

    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Таблица"), QStringLiteral("Прочитано строк"),
                                        QStringLiteral("Записано строк"), QStringLiteral("Замечания")});
    // One row per table report, filled in the report's order.
    m_table->setRowCount(int(report.tables.size()));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    for (int r = 0; r < report.tables.size(); ++r) {
        const JetImport::TableReport& t = report.tables.at(r);
        // Counts are right-aligned so their digits line up.
        auto number = [](qint64 n) {
            auto* item = new QTableWidgetItem(QString::number(n));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return item;
        };
        m_table->setItem(r, 0, new QTableWidgetItem(t.name));
        m_table->setItem(r, 1, number(t.read));
        m_table->setItem(r, 2, number(t.written));
        // The cell shows the notes joined by "; ", and the tooltip shows one note per line.
        auto* notes = new QTableWidgetItem(t.notes.join(QStringLiteral("; ")));
        notes->setToolTip(t.notes.join(u'\n'));
        // A row that did not come over is the first thing to see.
        if (t.written < t.read && !t.notes.isEmpty() && !t.notes.first().startsWith(QLatin1String("рабочая")))
            notes->setForeground(Qt::red);
        m_table->setItem(r, 3, notes);
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_lines->setReadOnly(true);
    m_lines->setPlainText(report.lines.join(u'\n'));
    // The box is capped at about eight text lines so the table keeps most of the height.
    m_lines->setMaximumHeight(fontMetrics().lineSpacing() * 8);
    layout->addWidget(m_lines);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // Close emits rejected, so the dialog finishes with QDialog::Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 600);
}
