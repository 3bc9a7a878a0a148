#pragma once

#include "store/gui/settingscontext.h"

#include <QWidget>

class QComboBox;
class QTableView;
class QStandardItemModel;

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
    void titleClicked(int column);
    void fill();

    SettingsContext m_context;
    QStandardItemModel* m_model;
    QComboBox* m_action;
    QTableView* m_grid;
    int m_orderColumn = 0;
    bool m_descending = false;
};
