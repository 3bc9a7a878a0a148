/*
 * Builds the typed errors. Each one captures the thread's current and previous operation from
 * OperationScope when it is constructed, so the error names where it was raised.
 */
#include "common/errors.h"

#include "common/operationscope.h"

TarvenaError::TarvenaError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_operation(OperationScope::current())
    , m_previousOperation(OperationScope::previous())
{
}

DbError::DbError(const QString& driverText, const QString& statement, const QString& message)
    : TarvenaError(message.isEmpty() ? driverText : message)
    , m_driverText(driverText)
    , m_statement(statement)
{
}
