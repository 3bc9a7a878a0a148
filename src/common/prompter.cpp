#include "common/prompter.h"

QString Prompter::questionTitle() { return QStringLiteral("Система защиты базы"); }

Prompter::Answer ScriptedPrompter::ask(const QString& text, Choices)
{
    asked << text;
    return m_answer;
}
