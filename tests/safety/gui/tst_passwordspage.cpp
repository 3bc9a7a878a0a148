// The page "Пароли": users, rights and the two switches, every change stored at once.
#include "common/prompter.h"
#include "safety/gui/passwordspage.h"
#include "safety/users.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace TestSupport;

namespace {
// Tests the page "Пароли", where users, their rights and two switches are edited. Each test starts
// from a database with a user "kassir" who has a password, beside the administrator, and clears
// the changed-data flag. makePage() builds a shown page whose password question is answered from
// m_passwords, with each question recorded in m_passwordPrompts. Text questions and messages go
// through the ScriptedPrompter. The checks read the database columns and the ini file straight
// after each click, to show that each change is stored at once.
const QString Admin = QStringLiteral("Администратор");

// On the indicator: a wide check box does not react to a click past the end of its text.
void tick(QCheckBox* box) {
    // x = 8 lands on the indicator at the left of the box; the middle of the height keeps the
    // click inside the widget.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}
} // namespace

class TestPasswordsPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gridNeverShowsPasswords();
    void rightsAreStoredAtOnce();
    void addAndDeleteUsers();
    void switches();

private:
    // The page gets the program folder with a trailing '/', the session and the prompter, and is
    // shown so that clicks reach its widgets.
    std::unique_ptr<PasswordsPage> makePage() {
        SettingsContext c;
        c.programFolder = m_dir->path() + u'/';
        c.session = m_session.get();
        c.prompter = &m_prompter;
        auto page = std::make_unique<PasswordsPage>(c);
        // An empty m_passwords answers std::nullopt, which stands for a cancelled question. An
        // empty QString in the list is an answer of "no password".
        page->setPasswordAsker([this](const QString& prompt) -> std::optional<QString> {
            m_passwordPrompts << prompt;
            if (m_passwords.isEmpty())
                return std::nullopt;
            // Answers are used up in order, one per question; leftovers stay for the next click.
            return m_passwords.takeFirst();
        });
        page->show();
        return page;
    }
    // Each row as "login|status", built from the first two columns, so the checks cover order as
    // well as text.
    QStringList gridText(PasswordsPage& page) {
        QStringList rows;
        for (int r = 0; r < page.grid()->rowCount(); ++r)
            rows << page.grid()->item(r, 0)->text() + u'|' + page.grid()->item(r, 1)->text();
        return rows;
    }
    // Reads one column of the row in Polnom for the login and returns it as an int. The column
    // name is put into the SQL text, and the login is bound as a parameter.
    int column(const QString& login, const QString& name) {
        return m_session->db()
            .scalar(QStringLiteral("SELECT %1 FROM Polnom WHERE login=?").arg(name), {login})
            .toInt();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseSession> m_session;
    ScriptedPrompter m_prompter;
    QStringList m_passwords;
    QStringList m_passwordPrompts;
};

void TestPasswordsPage::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    createDatabase(m_dir->path());
    m_session = openSession(m_dir->path(), m_dir->path() + u'/');
    QVERIFY(Users::addUser(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")));
    // addUser sets the flag; it is cleared so that a test can see the page set it again.
    m_session->flags().dataChanged = false;
    m_prompter = ScriptedPrompter();
    m_passwords.clear();
    m_passwordPrompts.clear();
}

void TestPasswordsPage::cleanup() {
    m_session.reset();
    m_dir.reset();
}

void TestPasswordsPage::gridNeverShowsPasswords() {
    auto page = makePage();
    QCOMPARE(page->grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Имя пользователя"));
    QCOMPARE(page->grid()->horizontalHeaderItem(1)->text(), QStringLiteral("Пароль"));
    // The password column shows only "задан" or "не задан", never the password. Rows come in this
    // order: kassir, then the administrator.
    QCOMPARE(gridText(*page),
             (QStringList{QStringLiteral("kassir|задан"), Admin + QStringLiteral("|не задан")}));

    QVERIFY(page->selectLogin(Admin));
    m_passwords = {QStringLiteral("Ключ")};
    QTest::mouseClick(page->passwordButton(), Qt::LeftButton);
    QCOMPARE(m_passwordPrompts.size(), 1);
    QCOMPARE(gridText(*page),
             (QStringList{QStringLiteral("kassir|задан"), Admin + QStringLiteral("|задан")}));
    // The password set through the page is the one that logs in.
    QVERIFY(Users::logIn(*m_session, Admin, QStringLiteral("Ключ")).user == Admin);

    // Clearing a password, and cancelling the question, which changes nothing.
    QVERIFY(page->selectLogin(QStringLiteral("kassir")));
    // One answer for two clicks. The first click gets an empty string and clears kassir's
    // password. The second finds the list empty, gets std::nullopt as a cancel, and leaves the row
    // "не задан".
    m_passwords = {QString()};
    QTest::mouseClick(page->passwordButton(), Qt::LeftButton);
    QTest::mouseClick(page->passwordButton(), Qt::LeftButton);
    QCOMPARE(gridText(*page),
             (QStringList{QStringLiteral("kassir|не задан"), Admin + QStringLiteral("|задан")}));
    QVERIFY(m_session->flags().dataChanged);
}

void TestPasswordsPage::rightsAreStoredAtOnce() {
    auto page = makePage();
    QVERIFY(page->selectLogin(QStringLiteral("kassir")));
    QCOMPARE(page->rightBox(Right::EnterPayments)->text(),
             QStringLiteral("Разрешено вносить новые оплаты"));
    // A new user starts with EditRequests on and EditExpenses off.
    QVERIFY(page->rightBox(Right::EditRequests)->isChecked());
    QVERIFY(!page->rightBox(Right::EditExpenses)->isChecked());

    tick(page->rightBox(Right::EditExpenses));
    tick(page->rightBox(Right::EditCharges));
    // The columns are read right after the ticks, with no save step between. That the ticks land
    // at once is the point of the test.
    QCOMPARE(column(QStringLiteral("kassir"), QStringLiteral("zu10")), 1);
    QCOMPARE(column(QStringLiteral("kassir"), QStringLiteral("zu4")), 0);
    QVERIFY(m_session->flags().dataChanged);

    // The administrator's row shows every right and keeps it.
    QVERIFY(page->selectLogin(Admin));
    for (Right r : {Right::EnterPayments, Right::EditCharges, Right::EditExpenses})
        QVERIFY(page->rightBox(r)->isChecked());
    // The administrator's boxes are all checked. A tick does not uncheck one, and column zu1 stays
    // 1.
    tick(page->rightBox(Right::EnterPayments));
    QVERIFY(page->rightBox(Right::EnterPayments)->isChecked());
    QCOMPARE(column(Admin, QStringLiteral("zu1")), 1);

    // Going back to the cashier shows the cashier's rights again.
    QVERIFY(page->selectLogin(QStringLiteral("kassir")));
    // The boxes are filled again from the selected user. EditCharges shows as off for kassir after
    // its tick, and EditExpenses as on.
    QVERIFY(!page->rightBox(Right::EditCharges)->isChecked());
    QVERIFY(page->rightBox(Right::EditExpenses)->isChecked());
}

void TestPasswordsPage::addAndDeleteUsers() {
    auto page = makePage();
    // The administrator's name ends the command before the password is asked.
    m_prompter.textAnswers = {Admin};
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QCOMPARE(
        m_prompter.textPrompts,
        QStringList{QStringLiteral("Введите имя нового пользователя и нажмите кнопку \"ОК\"\t")});
    QVERIFY(m_passwordPrompts.isEmpty());

    m_prompter.textAnswers = {QStringLiteral("Петров")};
    // An empty password for a new user is refused with a message, and the row count stays at 2.
    m_passwords = {QString()};
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QCOMPARE(m_passwordPrompts,
             QStringList{
                 QStringLiteral("Введите пароль для нового пользователя и нажмите кнопку \"ОК\"")});
    QCOMPARE(
        m_prompter.informed,
        QStringList{QStringLiteral("Пароль пользователя не может быть пустым в момент добавления "
                                   "нового пользователя, Вы его "
                                   "можете изменить на пустой после заведения прямо в таблице.")});
    QCOMPARE(page->grid()->rowCount(), 2);

    m_prompter.textAnswers = {QStringLiteral("Петров")};
    m_passwords = {QStringLiteral("pw")};
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QCOMPARE(gridText(*page),
             (QStringList{QStringLiteral("kassir|задан"), Admin + QStringLiteral("|не задан"),
                          QStringLiteral("Петров|задан")}));
    // The new user is appended last, becomes the selected row, and starts without EditExpenses.
    QCOMPARE(page->selectedLogin(), QStringLiteral("Петров"));
    QVERIFY(!page->rightBox(Right::EditExpenses)->isChecked());

    QVERIFY(page->selectLogin(Admin));
    m_prompter.informed.clear();
    // The administrator cannot be deleted; the message points to the start-up question instead.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QCOMPARE(
        m_prompter.informed,
        QStringList{QStringLiteral(
            "Вы не можете удалить пользователя \"Администратор\", если вы не хотите, что бы "
            "программа запрашивала пароль при запуске, уберите галочку \"Запрашивать пароль при "
            "входе\".")});
    QVERIFY(page->selectLogin(QStringLiteral("Петров")));
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    // Deleting a user removes the user from the database as well as from the grid.
    QCOMPARE(Users::logins(m_session->db()), (QStringList{QStringLiteral("kassir"), Admin}));
    QCOMPARE(page->grid()->rowCount(), 2);
}

void TestPasswordsPage::switches() {
    // The second-copy switch lives in this ini file in the program folder, not in the database.
    const QString ini = m_dir->path() + QStringLiteral("/Tarvena.ini");
    auto page = makePage();
    QVERIFY(!page->askPasswordBox()->isChecked());
    // With no key in the ini file, the box starts unchecked.
    QVERIFY(!page->secondCopyBox()->isChecked()); // the key is missing
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("CheckBox19Caption"))->text(),
             QStringLiteral("Разрешить запускать второй экземпляр программы на этом компьютере "
                            "(нельзя открывать одну и ту же "
                            "базу двумя экземплярами программы на одном компьютере, это ведет к "
                            "выходу базы из строя. "
                            "Включайте эту опцию только в случае, если используете разные базы "
                            "разными экземплярами "
                            "программы)"));

    tick(page->askPasswordBox());
    // While the question is on, the administrator's zu7 column reads 0, and
    // Users::askPasswordAtStart reports true. After the second tick it reads 1.
    QCOMPARE(column(Admin, QStringLiteral("zu7")), 0);
    QVERIFY(Users::askPasswordAtStart(*m_session));
    tick(page->askPasswordBox());
    QCOMPARE(column(Admin, QStringLiteral("zu7")), 1);

    tick(page->secondCopyBox());
    // The switch writes "1" or "0" under [Nastr] CheckBox19 as soon as it is clicked.
    QCOMPARE(IniFile(ini).readString(QStringLiteral("Nastr"), QStringLiteral("CheckBox19")),
             QStringLiteral("1"));
    // The caption is a separate label, and clicking it also toggles the box. Here it turns the box
    // back off.
    QTest::mouseClick(page->findChild<QLabel*>(QStringLiteral("CheckBox19Caption")),
                      Qt::LeftButton);
    QCOMPARE(IniFile(ini).readString(QStringLiteral("Nastr"), QStringLiteral("CheckBox19")),
             QStringLiteral("0"));
    QVERIFY(!page->secondCopyBox()->isChecked());

    // A page built on a database where the question is on shows it ticked.
    Users::setAskPasswordAtStart(*m_session, true);
    IniFile(ini).writeBool(QStringLiteral("Nastr"), QStringLiteral("CheckBox19"), true);
    auto again = makePage();
    QVERIFY(again->askPasswordBox()->isChecked());
    QVERIFY(again->secondCopyBox()->isChecked());
}

QTEST_MAIN(TestPasswordsPage)
#include "tst_passwordspage.moc"
