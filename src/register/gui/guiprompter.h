#pragma once

#include "common/prompter.h"

class QWidget;

// Questions and notices as message boxes over a window.
class GuiPrompter : public Prompter {
public:
    explicit GuiPrompter(QWidget* parent) : m_parent(parent) {}
    Answer ask(const QString& text, Choices choices) override;
    void inform(const QString& text) override;
    void error(const QString& text) override;
    QString chooseOpenFile(const QString& caption, const QString& filter, const QString& proposed) override;
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override;
    std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) override;

private:
    QWidget* m_parent;
};
