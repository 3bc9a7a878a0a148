/*
 * A modal log-in dialog that closes only through a successful log-in or through "Выход из
 * программы". enter passes the typed user and password to Users::logIn and closes the dialog as
 * accepted when it succeeds. leave closes it as rejected and marks the program as left. reject
 * does nothing, and closeEvent ignores closing until m_finishing is set, so Escape and other close
 * requests have no effect. An event filter takes Enter in either field and calls enter.
 */
#include "safety/gui/loginwindow.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/users.h"
#include "store/databasesession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginWindow::LoginWindow(DatabaseSession& session, Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_session(session)
    , m_prompter(prompter)
    , m_user(new QComboBox(this))
    , m_password(new QLineEdit(this))
    , m_enter(new QPushButton(QStringLiteral("Войти"), this))
    , m_leave(new QPushButton(QStringLiteral("Выход из программы"), this)) {
    setWindowTitle(Prompter::questionTitle());
    setObjectName(QStringLiteral("loginWindow"));
    setModal(true);

    m_user->setObjectName(QStringLiteral("user"));
    m_user->setEditable(true);
    m_user->setInsertPolicy(QComboBox::NoInsert);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 35")); // "#"
    m_enter->setObjectName(QStringLiteral("enter"));
    m_leave->setObjectName(QStringLiteral("leave"));
    // Enter is handled by the fields themselves, so that it never falls to a default button.
    for (QPushButton* b : {m_enter, m_leave}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Пользователь"), m_user);
    form->addRow(QStringLiteral("Пароль"), m_password);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_enter);
    buttons->addWidget(m_leave);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Focus moves from the password to the user, then to "Войти" and "Выход из программы".
    setTabOrder(m_password, m_user);
    setTabOrder(m_user, m_enter);
    setTabOrder(m_enter, m_leave);

    connect(m_enter, &QPushButton::clicked, this, &LoginWindow::enter);
    connect(m_leave, &QPushButton::clicked, this, &LoginWindow::leave);
    // An editable combo box hands an unused Enter back to its line edit, so returnPressed would
    // fire twice there; the key is taken before either widget sees it. A person typing in
    // "Пользователь" gives the keys to the combo box itself, which passes them to its line edit
    // directly, past any filter on the line edit: both are watched.
    m_password->installEventFilter(this);
    m_user->installEventFilter(this);
    m_user->lineEdit()->installEventFilter(this);

    reloadUsers();
    // After the list has been read, the administrator's login is proposed as the user.
    m_user->setCurrentText(Users::Administrator);
}

bool LoginWindow::run(DatabaseSession& session, Prompter& prompter, QWidget* parent) {
    OperationScope op(QStringLiteral("LoginWindow"));
    LoginWindow window(session, prompter, parent);
    window.exec();
    // The run counts as a log-in only when the dialog was accepted and was not left through "Выход
    // из программы".
    return !window.leftProgram() && window.result() == QDialog::Accepted;
}

void LoginWindow::reloadUsers() {
    // The typed text is saved because clear() also empties the combo box's text. When the read
    // fails, the error is shown, the list stays empty and the text is kept.
    const QString typed = m_user->currentText();
    m_user->clear();
    try {
        m_user->addItems(Users::logins(m_session.db()));
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    m_user->setCurrentText(typed);
}

void LoginWindow::enter() {
    OperationScope op(QStringLiteral("LoginWindow::enter"), m_user->currentText());
    QApplication::setOverrideCursor(Qt::WaitCursor); // repeated failures make the check wait
    try {
        Users::logIn(m_session, m_user->currentText(), m_password->text());
    } catch (const TarvenaError& e) {
        // The cursor is restored before the error is shown, so the message does not appear under a
        // wait cursor.
        QApplication::restoreOverrideCursor();
        m_prompter.failed(e);
        // The password is selected so that the next attempt can simply be typed over it.
        m_password->selectAll();
        m_password->setFocus();
        return;
    }
    QApplication::restoreOverrideCursor();
    m_password->clear();
    // From here on closeEvent lets the dialog close.
    m_finishing = true;
    QDialog::done(QDialog::Accepted);
}

void LoginWindow::leave() {
    m_password->clear();
    m_left = true;
    m_finishing = true;
    QDialog::done(QDialog::Rejected);
}

void LoginWindow::reject() {
    // Only "Выход из программы" leaves without a log-in.
}

void LoginWindow::showEvent(QShowEvent* event) {
    // The flags are reset on every showing, so a dialog that is executed again starts neither
    // finished nor left.
    m_left = false;
    m_finishing = false;
    m_password->clear();
    QDialog::showEvent(event);
    m_password->setFocus();
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    if (m_finishing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == m_password || watched == m_user || watched == m_user->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Return and the keypad Enter log in. Returning true keeps the key from the combo box
        // and its line edit, so enter runs only once.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            enter();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Escape is swallowed so that QDialog never turns it into reject. Return and Enter that reach
    // the dialog, for example with focus on a button, do nothing instead of pressing a default
    // button.
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
