#pragma once

#include <QString>
#include <QStringList>

// How core operations talk to a person. The windows show dialogs, tarvena-cli answers from
// its flags, tests script the answers. Questions carry the title "Система защиты базы".
class Prompter {
public:
    enum class Answer { Yes, No, Cancel };
    enum class Choices { YesNo, YesNoCancel };

    virtual ~Prompter() = default;
    virtual Answer ask(const QString& text, Choices choices) = 0;
    virtual void inform(const QString& text) = 0;
    virtual void error(const QString& text) = 0;
    // Chooses a file to open; empty when cancelled.
    virtual QString chooseOpenFile(const QString& caption, const QString& filter,
                                   const QString& proposed) = 0;

    static QString questionTitle();
};

// Answers every question the same way and collects what it was told. Used by tarvena-cli
// (--yes) and by tests.
class ScriptedPrompter : public Prompter {
public:
    explicit ScriptedPrompter(Answer answer = Answer::No) : m_answer(answer) {}
    Answer ask(const QString& text, Choices) override;
    void inform(const QString& text) override { informed << text; }
    void error(const QString& text) override { errors << text; }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override
    {
        return fileChoice;
    }

    QStringList asked;
    QStringList informed;
    QStringList errors;
    QString fileChoice;

private:
    Answer m_answer;
};
