#pragma once

#include "store/gui/settingscontext.h"

#include <QDialog>

class QTabWidget;

// The settings window "Настройка". Its pages write every change at once; pages other than
// "Настройки" and "Столбцы" are for the administrator only.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(const SettingsContext& context, QWidget* parent = nullptr);

    void addPage(QWidget* page, const QString& title, bool administratorOnly);
    QTabWidget* tabs() const { return m_tabs; }
    // Shows the page with this title; false when the user may not see it (the message is shown).
    bool showPage(const QString& title);

private:
    QWidget* savingsBankGroup();
    void tabChosen(int index);

    SettingsContext m_context;
    QTabWidget* m_tabs;
    QList<bool> m_adminOnly;
};
