#pragma once

#include "maintenance/jetimport.h"

#include <QDialog>

class QPlainTextEdit;
class QTableWidget;

// What an import of an old database brought over: one line per table with the rows read and
// written and the notes on converted or kept values, then the lines of the whole run.
class JetImportReportWindow : public QDialog {
    Q_OBJECT
public:
    JetImportReportWindow(const JetImport::Report& report, QWidget* parent);

    QTableWidget* table() const { return m_table; }
    QPlainTextEdit* lines() const { return m_lines; }

private:
    QTableWidget* m_table;
    QPlainTextEdit* m_lines;
};
