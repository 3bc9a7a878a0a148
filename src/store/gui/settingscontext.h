#pragma once

#include <QString>
#include <functional>

class DatabaseSession;
class Prompter;

// What the pages of the settings window work on and whom they tell about a change.
struct SettingsContext {
    QString programFolder;                       // with a trailing "/"
    DatabaseSession* session = nullptr;          // null when no database is open
    Prompter* prompter = nullptr;
    std::function<void()> displayChanged;        // fonts, colours, footers, captions: reapply
    std::function<void()> searchModeChanged;     // refilter the client list
    std::function<void(const QString&)> currencyChanged;
    std::function<void(bool)> cacheModeChanged;  // the refresh-suppression flag
    std::function<void()> importOldTariffs;
    // Column widths of the main window's grids (0 = hidden). Grid 1 the client list, 2 the
    // payments, 3 the charges; columns by position.
    std::function<int(int grid, int column)> columnWidth;
    std::function<void(int grid, int column, int width)> setColumnWidth;
};
