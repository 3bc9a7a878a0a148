/*
 * Builds the settings dialog: a tab widget of pages above a Close button, with the general
 * settings page as the first tab. Each tab added through addPage gets an administrator-only flag,
 * and the flags are kept in tab order. When the user switches tabs, tabChosen checks that flag
 * against the session's user. A non-administrator is sent back to the first tab with a message.
 * The savings-bank tab gets an extra group whose two fields are read from Tarvena.ini and written
 * back to it on every edit.
 */
#include "store/gui/settingswindow.h"

#include "common/prompter.h"
#include "safety/rights.h"
#include "store/databasesession.h"
#include "store/gui/columnspage.h"
#include "store/gui/generalsettingspage.h"
#include "store/inifile.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(const SettingsContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Настройка"));
    setObjectName(QStringLiteral("settingsWindow"));
    resize(1100, 720);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The general page is not administrator-only, so tab 0 is where a refused user is sent.
    addPage(new GeneralSettingsPage(context, this), QStringLiteral("Настройки"), false);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { tabChosen(index); });
}

void SettingsWindow::addPage(QWidget* page, const QString& title, bool administratorOnly)
{
    // "Столбцы" stands third, after "Пароли", as users know it; pages are added in that order.
    if (title == QStringLiteral("Конструктор, Клиент-Сбербанк")) {
        auto* host = new QWidget(this);
        auto* l = new QVBoxLayout(host);
        if (page)
            l->addWidget(page, 1);
        l->addWidget(savingsBankGroup());
        page = host;
    }
    // Blocks currentChanged, so adding the first tab, which makes it current, does not run the
    // rights check.
    const QSignalBlocker block(m_tabs);
    m_tabs->addTab(page, title);
    // One flag is appended per addTab, so index i of m_adminOnly describes tab i.
    m_adminOnly << administratorOnly;
}

QWidget* SettingsWindow::savingsBankGroup()
{
    auto* group = new QGroupBox(QStringLiteral("Клиент-Сбербанк"), this);
    auto* form = new QFormLayout(group);
    IniFile ini(m_context.programFolder + QStringLiteral("Tarvena.ini"));
    // Passes "0000" as the default for a missing key.
    auto* code = new QLineEdit(ini.readString(QStringLiteral("sberbank"), QStringLiteral("Edit28"), QStringLiteral("0000")), group);
    code->setObjectName(QStringLiteral("Edit28"));
    // The lambdas capture the folder by value and open the ini file anew on each write, so they do
    // not depend on the local ini, which ends with this method.
    const QString folder = m_context.programFolder;
    // textEdited fires only for user edits, not for setText.
    connect(code, &QLineEdit::textEdited, this, [folder](const QString& t) {
        IniFile(folder + QStringLiteral("Tarvena.ini")).writeString(QStringLiteral("sberbank"), QStringLiteral("Edit28"), t);
    });
    form->addRow(QStringLiteral("Код получателя"), code);
    // The signing utility is a program of this computer: a path or a command.
    auto* row = new QHBoxLayout;
    auto* signer = new QLineEdit(ini.readString(QStringLiteral("sberbank"), QStringLiteral("Edit29"), QStringLiteral("sbersign")), group);
    signer->setObjectName(QStringLiteral("Edit29"));
    connect(signer, &QLineEdit::textEdited, this, [folder](const QString& t) {
        IniFile(folder + QStringLiteral("Tarvena.ini")).writeString(QStringLiteral("sberbank"), QStringLiteral("Edit29"), t);
    });
    auto* browse = new QPushButton(QStringLiteral("..."), group);
    connect(browse, &QPushButton::clicked, this, [this, signer, folder] {
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Программа электронной подписи"), signer->text(),
                                                            QStringLiteral("Файлы sbersign (sbersign*)"));
        // An empty result means the dialog was cancelled, so the field and the file stay
        // unchanged.
        if (chosen.isEmpty())
            return;
        signer->setText(chosen);
        // setText does not emit textEdited, so the chosen path is written here explicitly.
        IniFile(folder + QStringLiteral("Tarvena.ini")).writeString(QStringLiteral("sberbank"), QStringLiteral("Edit29"), chosen);
    });
    row->addWidget(signer, 1);
    row->addWidget(browse);
    form->addRow(QStringLiteral("Путь к программе электронной подписи"), row);
    return group;
}

bool SettingsWindow::showPage(const QString& title)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabText(i) == title) {
            m_tabs->setCurrentIndex(i);
            // This is false when tabChosen refused an administrator-only tab during
            // setCurrentIndex and switched back to tab 0.
            return m_tabs->currentIndex() == i;
        }
    return false;
}

void SettingsWindow::tabChosen(int index)
{
    // With no open session, an empty user name goes to the rights check.
    const QString user = m_context.session ? m_context.session->user() : QString();
    if (index >= 0 && index < m_adminOnly.size() && m_adminOnly.at(index) && !Rights::isAdministrator(user)) {
        // Blocked so that moving to tab 0 does not re-enter tabChosen.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(0);
        m_context.prompter->inform(Rights::administratorPageMessage());
    }
}
