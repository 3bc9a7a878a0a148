#pragma once

#include "common/prompter.h"

class QWidget;

// Questions and notices as message boxes over a window.
class GuiPrompter : public Prompter {
public:
    explicit GuiPrompter(QWidget* parent) : m_parent(parent) {}
    Answer ask(const QString& text, Choices choices) override;
    Answer askWithDefault(const QString& text, Choices choices, Answer defaultAnswer) override;
    // A database failure goes to the error trap (error1.txt and the status bar) while it is on,
    // otherwise to a message box in Russian; other failures are shown as they are.
    void failed(const TarvenaError& error) override;
    void inform(const QString& text) override;
    void notice(const QString& text) override;
    void error(const QString& text) override;
    QString chooseOpenFile(const QString& caption, const QString& filter, const QString& proposed) override;
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override;
    std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) override;

private:
    QWidget* m_parent;
};
