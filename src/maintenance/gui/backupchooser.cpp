/*
 * Window that lists archive paths and reports the user's pick through the chosen signal.
 * setArchives fills the list, and archives and selected read the paths back from each item's
 * user-role data rather than from the shown text. The window is a top-level Qt::Window rather than
 * a modal dialog, and the close button only closes it, so its lines stay between showings.
 */
#include "maintenance/gui/backupchooser.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

BackupChooser::BackupChooser(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("backupChooser"));
    setWindowTitle(QStringLiteral("Выбор резервной копии для восстановления"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Найдены резрвные копии, выделите необходимую и нажмите  \"ОК\""), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("archives"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_accept = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("ОК"), this);
    m_accept->setObjectName(QStringLiteral("accept"));
    m_close = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), this);
    m_close->setObjectName(QStringLiteral("close"));
    buttons->addStretch();
    buttons->addWidget(m_accept);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    resize(560, 320);

    // The accept button emits even when nothing is selected, so the receiver gets an empty path
    // and has to handle it.
    connect(m_accept, &QPushButton::clicked, this, [this] { emit chosen(selected()); });
    // Enter on a line and a double click both activate it.
    connect(m_list, &QListWidget::activated, this, [this] { emit chosen(selected()); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

void BackupChooser::setArchives(const QStringList& paths)
{
    // Clearing first makes each call replace the list instead of adding to it.
    m_list->clear();
    for (const QString& p : paths) {
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(p), m_list);
        // The shown text has native separators and may differ from the path, so the path as given
        // is kept here and read back instead of the text.
        item->setData(Qt::UserRole, p);
    }
}

QStringList BackupChooser::archives() const
{
    QStringList paths;
    for (int i = 0; i < m_list->count(); ++i)
        paths << m_list->item(i)->data(Qt::UserRole).toString();
    return paths;
}

QString BackupChooser::selected() const
{
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    // With single selection there is at most one selected item; no selection gives an empty
    // QString.
    return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
}
