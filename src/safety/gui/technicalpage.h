#pragma once

#include "safety/gui/journalgrid.h"
#include "store/gui/settingscontext.h"

#include <QWidget>

class QComboBox;

// The page "Администрирование" of the settings window: the technical journal of one chosen
// action (backup copy, archive, dated copy, compact, check, reorganize), newest row current,
// ordered by a click on a column title (a second click reverses).
class TechnicalPage : public QWidget {
    Q_OBJECT
public:
    explicit TechnicalPage(const SettingsContext& context, QWidget* parent = nullptr);
    void setSession(DatabaseSession* session) { m_context.session = session; }

    // Chooses the first action and reads its rows (done when shown).
    void reload();

    QComboBox* actionBox() const { return m_action; }
    QTableView* grid() const { return m_grid; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void actionChosen();

    SettingsContext m_context;
    QComboBox* m_action;
    JournalGrid* m_grid;
};
