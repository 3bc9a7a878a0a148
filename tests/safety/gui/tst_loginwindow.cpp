// The log-in window on the offscreen platform: it stays until the right password is typed or
// the user leaves the program.
#include "common/prompter.h"
#include "safety/gui/loginwindow.h"
#include "safety/users.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace TestSupport;

namespace {
// Tests the log-in window on the offscreen platform. Each test builds a fresh database with an
// administrator who has a password and two more users, and logs the session in as "@" with no
// rights. A ScriptedPrompter collects the error messages the window shows. The window stays open
// after a wrong name or password and after Escape or close(); only the leave button closes it
// without a log-in. A good log-in moves the session to that user and that user's rights.
const QString Admin = QStringLiteral("Администратор");

// Types text as key presses (QTest::keyClicks knows only ASCII).
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
} // namespace

class TestLoginWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wrongPasswordKeepsTheWindowOpen();
    void enterInTheUserFieldLogsIn();
    void onlyLeavingClosesItWithoutALogIn();
    void runReportsTheOutcome();

private:
    // Each test gets a new folder, and so a new database. cleanup() frees the session before the
    // folder so the database is closed before its files are removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    // The session reads time from this fixed clock rather than the system time.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(9, 30))};
};

// The order matters: the users and rights are stored first. Then the start-up question is switched
// on, and the session is set to the "@" placeholder with no rights, so each test can show that a
// failed attempt leaves it there.
void TestLoginWindow::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    createDatabase(m_dir->path());
    m_session = openSession(m_dir->path(), m_dir->path() + u'/', m_clock);
    Users::setPassword(*m_session, Admin, QStringLiteral("Ключ"));
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret")));
    UserRights payments;
    payments.set(Right::EnterPayments, true);
    Users::setRights(*m_session, QStringLiteral("Кассир"), payments);
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Бухгалтер"), QStringLiteral("other")));
    Users::setAskPasswordAtStart(*m_session, true);
    m_session->setLogin(QStringLiteral("@"), UserRights::none());
    // The prompter is reset, so the messages counted in a test are only those the test itself
    // caused.
    m_prompter = ScriptedPrompter();
}

void TestLoginWindow::cleanup() {
    m_session.reset();
    m_dir.reset();
}

void TestLoginWindow::wrongPasswordKeepsTheWindowOpen() {
    LoginWindow w(*m_session, m_prompter);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Система защиты базы"));
    // The title bar has no close button; the window is meant to be left only through its leave
    // button.
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(w.userBox()->currentText(), Admin);
    QStringList items;
    for (int i = 0; i < w.userBox()->count(); ++i)
        items << w.userBox()->itemText(i);
    QCOMPARE(items, (QStringList{Admin, QStringLiteral("Бухгалтер"), QStringLiteral("Кассир")}));
    QCOMPARE(w.focusWidget(), w.passwordField());
    QCOMPARE(w.passwordField()->echoMode(), QLineEdit::Password);

    // The name is typed in lower case and still matches "Кассир" in the end. The password "Secret"
    // fails against "secret", so the name is matched without regard to case and the password with
    // it.
    w.userBox()->lineEdit()->clear();
    typeText(w.userBox()->lineEdit(), QStringLiteral("кассир"));
    typeText(w.passwordField(), QStringLiteral("Secret"));
    QTest::keyClick(w.passwordField(), Qt::Key_Return);
    QCOMPARE(m_prompter.errors, QStringList{QStringLiteral("Неправильно набран пароль.")});
    QVERIFY(w.isVisible());
    QCOMPARE(m_session->user(), QStringLiteral("@"));
    QCOMPARE(m_session->rights(), UserRights::none());

    w.passwordField()->clear();
    typeText(w.passwordField(), QStringLiteral("secret"));
    QTest::mouseClick(w.enterButton(), Qt::LeftButton);
    // Still one error: the correct password adds no message, and the session now holds the stored
    // spelling of the name with only the payments right.
    QCOMPARE(m_prompter.errors.size(), 1);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.leftProgram());
    QCOMPARE(m_session->user(), QStringLiteral("Кассир"));
    QVERIFY(m_session->rights().has(Right::EnterPayments));
    QVERIFY(!m_session->rights().has(Right::EditClients));
    // The password is cleared after a good log-in, so it is not there when the window is shown
    // again.
    QVERIFY(w.passwordField()->text().isEmpty());
}

void TestLoginWindow::enterInTheUserFieldLogsIn() {
    LoginWindow w(*m_session, m_prompter);
    w.show();
    // qWaitForWindowActive rather than Exposed, because the steps below go through
    // QApplication::focusWidget(), which is set only for the active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    typeText(w.passwordField(), QStringLiteral("Ключ"));
    // As a person does it: Tab to "Пользователь", then Enter to whatever has the focus there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    // An editable combo box may pass its focus to its inner line edit, so either widget is
    // accepted.
    QVERIFY(focused == w.userBox() || focused == w.userBox()->lineEdit());
    // Key_Enter is the keypad key. It logs in just as Return does, and with no error message.
    QTest::keyClick(focused, Qt::Key_Enter);
    QCOMPARE(m_prompter.errors.join(u';'), QString());
    QVERIFY(!w.isVisible());
    QCOMPARE(m_session->user(), Admin);
    QCOMPARE(m_session->rights(), UserRights::all());

    // Shown again (another user's session): the password is gone, the name is kept.
    typeText(w.passwordField(), QStringLiteral("leftover"));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.passwordField()->text().isEmpty());
    w.userBox()->setFocus();
    w.userBox()->lineEdit()->setText(QStringLiteral("Никто"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // An unknown name gets its own message. The session keeps the administrator from the earlier
    // log-in.
    QCOMPARE(m_prompter.errors, QStringList{QStringLiteral("Неправильно набран логин.")});
    QVERIFY(w.isVisible());
    QCOMPARE(m_session->user(), Admin);
}

void TestLoginWindow::onlyLeavingClosesItWithoutALogIn() {
    LoginWindow w(*m_session, m_prompter);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Escape, which would normally reject a dialog, is ignored here.
    QTest::keyClick(w.passwordField(), Qt::Key_Escape);
    QVERIFY(w.isVisible());
    // close() returns false because the close is refused; the window stays and shows no message.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(m_prompter.errors, QStringList{});

    QTest::mouseClick(w.leaveButton(), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QVERIFY(w.leftProgram());
    QCOMPARE(m_session->user(), QStringLiteral("@"));
    QCOMPARE(m_session->rights(), UserRights::none());
}

void TestLoginWindow::runReportsTheOutcome() {
    // The modal loop is driven from inside, as a person would.
    QTimer::singleShot(0, this, [] {
        auto* w = qobject_cast<LoginWindow*>(QApplication::activeModalWidget());
        QVERIFY(w);
        QTest::mouseClick(w->leaveButton(), Qt::LeftButton);
    });
    // run() returns false when the user left the program; the session stays at "@".
    QCOMPARE(LoginWindow::run(*m_session, m_prompter, nullptr), false);
    QCOMPARE(m_session->user(), QStringLiteral("@"));

    QTimer::singleShot(0, this, [] {
        auto* w = qobject_cast<LoginWindow*>(QApplication::activeModalWidget());
        QVERIFY(w);
        w->userBox()->setCurrentText(QStringLiteral("Бухгалтер"));
        typeText(w->passwordField(), QStringLiteral("other"));
        QTest::keyClick(w->passwordField(), Qt::Key_Return);
    });
    // true after a good log-in; the session now belongs to the user picked in the combo box.
    QCOMPARE(LoginWindow::run(*m_session, m_prompter, nullptr), true);
    QCOMPARE(m_session->user(), QStringLiteral("Бухгалтер"));
}

QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
