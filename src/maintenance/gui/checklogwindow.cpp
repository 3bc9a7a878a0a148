/*
 * Read-only dialog that shows the lines of a database check log under a fixed caption, with the
 * log's path, in native separators, in the title. The close button is the default and takes the
 * focus, so Enter closes the dialog; text returns what is shown.
 */
#include "maintenance/gui/checklogwindow.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CheckLogWindow::CheckLogWindow(const QString& logPath, const QStringList& lines, QWidget* parent)
    : QDialog(parent), m_text(new QPlainTextEdit(this)), m_close(new QPushButton(QStringLiteral("Закрыть"), this))
{
    setObjectName(QStringLiteral("checkLogWindow"));
    setWindowTitle(QStringLiteral("Проверка базы - ") + QDir::toNativeSeparators(logPath));
    auto* caption = new QLabel(QStringLiteral("Найдены ошибки базы. Исправленные записи отмечены в логе, остальные "
                                              "требуется исправить вручную."),
                               this);
    caption->setWordWrap(true);
    m_text->setObjectName(QStringLiteral("checkLogText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Each entry becomes one line of the text; an empty list leaves the box empty.
    m_text->setPlainText(lines.join(u'\n'));
    m_close->setObjectName(QStringLiteral("checkLogClose"));
    m_close->setDefault(true);
    // Closing accepts the dialog, so exec returns QDialog::Accepted.
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    resize(720, 420);
    m_close->setFocus();
}

QString CheckLogWindow::text() const { return m_text->toPlainText(); }
