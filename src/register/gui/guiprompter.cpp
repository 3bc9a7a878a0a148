/*
 * Implements the Prompter questions and notices with Qt's standard dialogs, all parented on the
 * one window given. Questions and notices use questionTitle() as the caption, while information
 * and errors use the application name. Failures are routed by type, and database ones go through
 * the error trap when it is trapping.
 */
#include "register/gui/guiprompter.h"

#include "accounting/gui/monthchooser.h"
#include "common/errors.h"
#include "safety/gui/errortrap.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

Prompter::Answer GuiPrompter::ask(const QString& text, Choices choices)
{
    return askWithDefault(text, choices, Answer::Yes);
}

Prompter::Answer GuiPrompter::askWithDefault(const QString& text, Choices choices, Answer defaultAnswer)
{
    // Only YesNoCancel gets a Cancel button. defaultAnswer picks the default button, and any value
    // other than No or Cancel falls back to Yes.
    const auto buttons = choices == Choices::YesNoCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                                         : QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButton defaultButton = defaultAnswer == Answer::No       ? QMessageBox::No
                                                      : defaultAnswer == Answer::Cancel ? QMessageBox::Cancel
                                                                                        : QMessageBox::Yes;
    switch (QMessageBox::question(m_parent, questionTitle(), text, buttons, defaultButton)) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Any other result counts as Cancel when Cancel was offered, otherwise as No.
    default: return choices == Choices::YesNoCancel ? Answer::Cancel : Answer::No;
    }
}

void GuiPrompter::inform(const QString& text)
{
    QMessageBox::information(m_parent, QApplication::applicationName(), text);
}

void GuiPrompter::notice(const QString& text) { QMessageBox::information(m_parent, questionTitle(), text); }

void GuiPrompter::error(const QString& text) { QMessageBox::warning(m_parent, QApplication::applicationName(), text); }

void GuiPrompter::failed(const TarvenaError& failure)
{
    // Only a DbError goes beyond a plain warning: while the trap is trapping it takes the failure,
    // otherwise the text comes from ErrorTrap::databaseFailureText.
    const auto* db = dynamic_cast<const DbError*>(&failure);
    if (!db) {
        error(failure.message());
        return;
    }
    ErrorTrap* trap = ErrorTrap::instance();
    if (trap && trap->isTrapping()) {
        trap->handle(*db, m_parent);
        return;
    }
    error(ErrorTrap::databaseFailureText(*db));
}

QString GuiPrompter::chooseOpenFile(const QString& caption, const QString& filter, const QString& proposed)
{
    return QFileDialog::getOpenFileName(m_parent, caption, proposed, filter);
}

std::optional<QString> GuiPrompter::askText(const QString& prompt, const QString& proposed)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, questionTitle(), prompt, QLineEdit::Normal, proposed, &ok);
    // Cancelling gives nullopt, while an empty text accepted with OK comes back as an empty
    // string.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<Period> GuiPrompter::chooseMonth(const Period& proposed, int minYear, int maxYear)
{
    return MonthChooser::choose(m_parent, proposed, minYear, maxYear);
}
