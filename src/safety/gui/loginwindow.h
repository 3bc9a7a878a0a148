#pragma once

#include <QDialog>

class DatabaseSession;
class Prompter;
class QComboBox;
class QLineEdit;
class QPushButton;

// The log-in window "Система защиты базы": the user name (any of the database's users, or
// typed) and the password. It stays until the log-in succeeds or the user leaves the program;
// there is no other way out of it.
class LoginWindow : public QDialog {
    Q_OBJECT
public:
    LoginWindow(DatabaseSession& session, Prompter& prompter, QWidget* parent = nullptr);

    // Shows the window modally. True once someone logged in (the session then holds the user and
    // the rights), false when the user chose to leave the program.
    static bool run(DatabaseSession& session, Prompter& prompter, QWidget* parent);

    // Fills the user list afresh (another user's session empties it first).
    void reloadUsers();
    bool leftProgram() const { return m_left; }

    QComboBox* userBox() const { return m_user; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* enterButton() const { return m_enter; }
    QPushButton* leaveButton() const { return m_leave; }

public slots:
    void reject() override; // Esc and the window manager cannot close it

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enter();
    void leave();

    DatabaseSession& m_session;
    Prompter& m_prompter;
    QComboBox* m_user;
    QLineEdit* m_password;
    QPushButton* m_enter;
    QPushButton* m_leave;
    bool m_left = false;
    bool m_finishing = false;
};
