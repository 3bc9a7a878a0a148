#pragma once

#include "common/period.h"

#include <QString>
#include <QStringList>
#include <optional>

// How core operations talk to a person. The windows show dialogs, tarvena-cli answers from
// its flags, tests script the answers. Questions carry the title "Система защиты базы".
class Prompter {
public:
    enum class Answer { Yes, No, Cancel };
    enum class Choices { YesNo, YesNoCancel };

    virtual ~Prompter() = default;
    virtual Answer ask(const QString& text, Choices choices) = 0;
    // A question whose Yes destroys or replaces data: the answer a stray Enter gives is
    // `defaultAnswer` (No for such questions). Prompters without a default button just ask.
    virtual Answer askWithDefault(const QString& text, Choices choices, Answer defaultAnswer)
    {
        Q_UNUSED(defaultAnswer);
        return ask(text, choices);
    }
    // Tells the user that an operation failed with `error`. An unexpected database failure is
    // the error capture's (a window's prompter records it, see GuiPrompter); the rest, and
    // everything without a capture, is shown as an error message.
    virtual void failed(const class TarvenaError& error);
    virtual void inform(const QString& text) = 0;
    // A notice of the checks that keep the data whole (a card that cannot be saved as it is,
    // work left unfinished), titled like the questions; other notices carry the program's name.
    virtual void notice(const QString& text) { inform(text); }
    virtual void error(const QString& text) = 0;
    // Chooses a file to open; empty when cancelled.
    virtual QString chooseOpenFile(const QString& caption, const QString& filter,
                                   const QString& proposed) = 0;
    // Asks for a line of text (an input box titled "Система защиты базы"); nullopt when cancelled.
    virtual std::optional<QString> askText(const QString& prompt, const QString& proposed) = 0;
    // The month chooser: a year between minYear and maxYear and a month; nullopt when cancelled.
    virtual std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) = 0;

    static QString questionTitle();
};

// Answers every question the same way and collects what it was told. Used by tarvena-cli
// (--yes) and by tests.
class ScriptedPrompter : public Prompter {
public:
    explicit ScriptedPrompter(Answer answer = Answer::No) : m_answer(answer) {}
    Answer ask(const QString& text, Choices) override;
    void inform(const QString& text) override { informed << text; }
    // Kept apart as well as with the other notices: a window shows them under another title.
    void notice(const QString& text) override
    {
        noticed << text;
        informed << text;
    }
    void error(const QString& text) override { errors << text; }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override
    {
        return fileChoice;
    }
    // Answers with the next of textAnswers (cancel when none is left).
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override;
    // Answers with monthAnswer (cancel when unset).
    std::optional<Period> chooseMonth(const Period&, int, int) override { return monthAnswer; }

    QStringList asked;
    QStringList informed;
    QStringList noticed; // the notices of notice(), also in informed
    QStringList errors;
    QString fileChoice;
    QStringList textAnswers;
    QStringList textPrompts;     // the prompts of askText, with the proposed value after a tab
    std::optional<Period> monthAnswer;

private:
    Answer m_answer;
};
