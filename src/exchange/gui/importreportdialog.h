#pragma once

#include <QDialog>

class ImportReport;

// The report of an import before anything is written: every row read, accepted or refused with
// its column and reason, and the buttons "Импортировать" (only when some row can go in) and
// "Отмена".
class ImportReportDialog : public QDialog {
    Q_OBJECT
public:
    ImportReportDialog(const ImportReport& report, QWidget* parent);
};
