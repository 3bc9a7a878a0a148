#pragma once

#include <QWidget>

class DatabaseSession;
class Prompter;
class QStandardItem;
class QStandardItemModel;
class QTableView;

// The page "Тарифы" of the settings window: the tariff list with the channels each tariff
// includes (a tick is stored at once), the channel list (names, frequencies and notes, stored
// at once) and the tariff commands as buttons and as the pop-up menu of the tariff list.
class TariffsPage : public QWidget {
    Q_OBJECT
public:
    TariffsPage(DatabaseSession* session, Prompter& prompter, QWidget* parent = nullptr);
    // After another database was opened (null: none is open).
    void setSession(DatabaseSession* session);
    // Rereads the tariffs, the channel list and the channel titles of the tariff columns.
    void load();

    QTableView* tariffView() const { return m_tariffView; }
    QTableView* channelView() const { return m_channelView; }

    void addTariff();
    void changeTariff();
    void removeTariff();
    void raiseTariff();
    void removeRaise();
    void importOld();

signals:
    // A tariff was added, changed or deleted: whatever shows fees should reread.
    void tariffsChanged();

private:
    // Runs a command on the selected tariff; nothing happens without a selection.
    template <typename Command>
    void onSelected(Command command);
    // True when the command stored its change.
    template <typename Command>
    bool run(Command command, int reselect);
    void tariffItemChanged(QStandardItem* item);
    void channelItemChanged(QStandardItem* item);
    void showMenu(const QPoint& at);
    void fillTariffs();
    void fillChannels();
    void select(int number);

    DatabaseSession* m_session;
    Prompter& m_prompter;
    QStandardItemModel* m_tariffs;
    QStandardItemModel* m_channels;
    QTableView* m_tariffView;
    QTableView* m_channelView;
    QList<QWidget*> m_commands;
    bool m_filling = false;
};
