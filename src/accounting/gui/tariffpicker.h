#pragma once

#include "accounting/tariffs.h"

#include <QDialog>
#include <QList>
#include <optional>

class DatabaseSession;
class Prompter;
class QLabel;
class QStandardItemModel;
class QTableView;

// The tariff picker of the client card: every tariff with its number, fee and name. A double
// click or Enter on a row chooses its number and closes the picker. The labels "Добавить тариф"
// and "Изменить  тариф" run the commands of the tariff list. A click on the title of the number,
// fee or name column orders the list by it; another click on the same title reverses the order.
class TariffPicker : public QDialog {
    Q_OBJECT
public:
    enum Column { NumberColumn, FeeColumn, NameColumn };

    // `current` (when a tariff carries it) is selected at opening.
    TariffPicker(DatabaseSession& session, Prompter& prompter, int current = 0, QWidget* parent = nullptr);

    // Shows the picker modally; the chosen tariff number, or nullopt when it was closed without
    // a choice.
    static std::optional<int> pick(DatabaseSession& session, Prompter& prompter, QWidget* parent, int current = 0);

    std::optional<int> chosen() const { return m_chosen; }
    QTableView* view() const { return m_view; }
    QLabel* addLabel() const { return m_add; }
    QLabel* changeLabel() const { return m_change; }

    // "Добавить тариф"; the new tariff is selected.
    void addTariff();
    // "Изменить  тариф" on the selected tariff; nothing happens without a selection.
    void changeTariff();
    // What a click on a column title does.
    void orderBy(int column);

private:
    void reload(qint64 selectKey);
    void fill(qint64 selectKey);
    void choose(const QModelIndex& index);
    qint64 selectedKey() const;

    DatabaseSession& m_session;
    Prompter& m_prompter;
    QStandardItemModel* m_model;
    QTableView* m_view;
    QLabel* m_add;
    QLabel* m_change;
    QList<TariffRow> m_rows;
    int m_orderColumn = -1;
    bool m_descending = false;
    std::optional<int> m_chosen;
};
