#include "common/prompter.h"

#include "common/errors.h"

QString Prompter::questionTitle() { return QStringLiteral("Система защиты базы"); }

// Shows the error's message through error().
void Prompter::failed(const TarvenaError& error) { this->error(error.message()); }

// Records each question and answers every one with the fixed answer.
Prompter::Answer ScriptedPrompter::ask(const QString& text, Choices)
{
    asked << text;
    return m_answer;
}

std::optional<QString> ScriptedPrompter::askText(const QString& prompt, const QString& proposed)
{
    textPrompts << prompt + u'\t' + proposed;
    if (textAnswers.isEmpty())
        return std::nullopt;
    // Answers are consumed in order, one per prompt.
    return textAnswers.takeFirst();
}
