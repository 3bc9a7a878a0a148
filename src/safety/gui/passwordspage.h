#pragma once

#include "safety/rights.h"
#include "store/gui/settingscontext.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The page "Пароли" of the settings window: the users of the database with their rights, the
// question for a password at start and the permission for a second copy of the program. Every
// change is stored at once. Passwords are never shown, only whether one is set.
class PasswordsPage : public QWidget {
    Q_OBJECT
public:
    explicit PasswordsPage(const SettingsContext& context, QWidget* parent = nullptr);

    // How a new password is asked for: by default a masked input box; nullopt when cancelled.
    using PasswordAsker = std::function<std::optional<QString>(const QString& prompt)>;
    void setPasswordAsker(PasswordAsker asker) { m_askPassword = std::move(asker); }

    void reload();
    QString selectedLogin() const;
    bool selectLogin(const QString& login);

    QTableWidget* grid() const { return m_grid; }
    QCheckBox* rightBox(Right right) const;
    QCheckBox* askPasswordBox() const { return m_askAtStart; }
    QCheckBox* secondCopyBox() const { return m_secondCopy; } // its caption is a label beside it
    QPushButton* addButton() const { return m_add; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* passwordButton() const { return m_setPassword; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRights();
    void rightClicked();
    void addUser();
    void deleteUser();
    void setPassword();
    void askAtStartClicked(bool on);
    void secondCopyClicked(bool on);
    // Runs a change; a refusal or failure is shown and the page is read afresh.
    void attempt(const std::function<void()>& change);
    QString iniPath() const;

    SettingsContext m_context;
    PasswordAsker m_askPassword;
    QTableWidget* m_grid;
    QList<QPair<Right, QCheckBox*>> m_rightBoxes;
    QCheckBox* m_askAtStart;
    QCheckBox* m_secondCopy;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_setPassword;
    QLabel* m_warning;
};
