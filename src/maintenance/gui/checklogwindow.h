#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The log of the last database check (error.txt of the program folder), read-only, with a
// button that closes it.
class CheckLogWindow : public QDialog {
    Q_OBJECT
public:
    CheckLogWindow(const QString& logPath, const QStringList& lines, QWidget* parent);
    QString text() const;

private:
    QPlainTextEdit* m_text;
    QPushButton* m_close;
};
