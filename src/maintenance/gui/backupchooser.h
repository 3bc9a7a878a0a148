#pragma once

#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;

// "Выбор резервной копии для восстановления": the archives found on the medium. Not modal; it
// lives as long as the program and keeps its lines between showings.
class BackupChooser : public QWidget {
    Q_OBJECT
public:
    explicit BackupChooser(QWidget* parent = nullptr);

    void setArchives(const QStringList& paths);
    QStringList archives() const;
    // The selected archive, empty when none is selected.
    QString selected() const;

signals:
    // The accept button, Enter or a double click on a line; `path` is empty when nothing is selected.
    void chosen(const QString& path);

private:
    QListWidget* m_list;
    QPushButton* m_accept;
    QPushButton* m_close;
};
