/*
 * Keeps one thread-local pair of strings, the current and the previous operation. Scopes nest like
 * a stack, and mark() overwrites the current entry.
 */
#include "common/operationscope.h"

namespace {
struct Trail {
    QString current;
    QString previous;
};

Trail& trail()
{
    thread_local Trail t;
    return t;
}

QString compose(const QString& name, const QString& arguments)
{
    QString text = arguments.isEmpty() ? name : name + u' ' + arguments;
    // Longer texts are cut to MaxLength characters.
    if (text.size() > OperationScope::MaxLength)
        text.truncate(OperationScope::MaxLength);
    return text;
}
} // namespace

OperationScope::OperationScope(const QString& name, const QString& arguments)
    : m_replaced(trail().current)
    , m_own(compose(name, arguments))
{
    trail().previous = m_replaced;
    trail().current = m_own;
}

OperationScope::~OperationScope()
{
    // The current entry becomes previous, so a mark() made inside this scope, not the scope's own
    // name, is what gets remembered.
    trail().previous = trail().current;
    trail().current = m_replaced;
}

QString OperationScope::current() { return trail().current; }
QString OperationScope::previous() { return trail().previous; }

void OperationScope::mark(const QString& name, const QString& arguments)
{
    trail().previous = trail().current;
    trail().current = compose(name, arguments);
}
