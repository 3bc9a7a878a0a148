#pragma once

#include "accounting/gui/chargedialog.h"
#include "common/period.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <optional>

class DatabaseSession;
class Progress;
class Prompter;
class QAction;
class QMenu;
class QMenuBar;
class QTableView;
class QWidget;

// The charging commands of the main window: the menu "Начисление" (the charging run, the penalty
// run and the three deletions of a month) and the pop-up of the charges grid ("Начислить" on
// Insert, "Изменить", "Удалить" on Delete) with the charge dialog. What they need of the main
// window comes through the host; the work is the core's.
class ChargeCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter; // the window's prompter as it is at the moment
        std::function<DatabaseSession*()> session;
        std::function<int()> currentClient;        // 0: none
        std::function<qint64()> selectedCharge;    // kluch of the charge selected in the grid; 0: none
        std::function<bool()> disconnectedMark;    // "Показать только отключенных" is set
        std::function<bool()> penaltyHidden;       // the penalty column of the payments grid is hidden
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        std::function<void()> changed;             // reread the grids after a change
        std::function<void(const QString&)> openFile; // shows a text file to the user
        QString programFolder;
        QString currency;
        int minYear = 1990;
        int maxYear = 2100;
        std::function<QDate()> today;
    };

    ChargeCommands(Host host, QObject* parent);

    // Adds the menu "Начисление" to the bar and the pop-up and keys to the charges grid.
    void install(QMenuBar* bar, QTableView* charges);

    void newCharge();
    void editCharge();
    void deleteCharge();
    void chargeAll();
    void chargePenalties();
    void deleteMonth(int part); // ChargingRun::Part

    QMenu* menu() const { return m_menu; }

private:
    std::optional<Period> chooseMonth();
    bool ready();
    void guarded(const std::function<void()>& command);
    void withProgress(const QString& text, const std::function<void()>& run);
    ChargeDialog::Context dialogContext();

    Host m_host;
    QMenu* m_menu = nullptr;
};
