#pragma once

#include "safety/gui/journalgrid.h"
#include "safety/journal.h"
#include "store/gui/settingscontext.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The page "Реестр работы" of the settings window: the action journal, newest line current,
// ordered by a click on a column title (a second click reverses), and written to a text file on
// request.
class JournalPage : public QWidget {
    Q_OBJECT
public:
    explicit JournalPage(const SettingsContext& context, QWidget* parent = nullptr);

    // Chooses the file "в текстовый файл" writes, proposing a name; empty when cancelled. By
    // default a save dialog.
    using FileChooser = std::function<QString(const QString& proposed)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setSession(DatabaseSession* session) { m_context.session = session; }

    // Reads the journal in time order and makes the newest line current (done when shown).
    void reload();
    void exportToText();

    QTableView* grid() const { return m_grid; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* exportButton() const { return m_export; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsContext m_context;
    FileChooser m_chooseFile;
    std::vector<JournalLine> m_lines; // as the grid shows them
    JournalGrid* m_grid;
    QLabel* m_count;
    QPushButton* m_export;
};
