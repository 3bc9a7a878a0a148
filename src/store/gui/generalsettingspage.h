#pragma once

#include "store/gui/settingscontext.h"
#include "store/settings.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

// The page "Настройки": every general setting of the program. Each control writes its key the
// moment the user changes it and, where it has one, explains the change in a message.
class GeneralSettingsPage : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsPage(const SettingsContext& context, QWidget* parent = nullptr);
    // Reads every control from the settings (no messages are shown while loading).
    void load();

private:
    QCheckBox* addSwitch(class QBoxLayout* into, const QString& caption, const QString& key, bool def,
                         const QString& onMessage = {}, const QString& offMessage = {});
    void editList(const QString& path, const QString& message, bool mustExist, bool createWhenMissing);

    SettingsContext m_context;
    SettingsFile m_ini;
    QList<std::function<void()>> m_loaders;
    QCheckBox* m_journal = nullptr;
    QSpinBox* m_journalLimit = nullptr;
};
