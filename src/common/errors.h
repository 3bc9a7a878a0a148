#pragma once

#include <QString>
#include <stdexcept>

// Base of the core's typed errors. The message is meant for the user; the operation is the
// current operation of the trail at the moment the error was raised.
class TarvenaError : public std::runtime_error {
public:
    explicit TarvenaError(const QString& message);
    QString message() const { return m_message; }
    // The current and previous operation of the trail at the moment the error was raised.
    QString operation() const { return m_operation; }
    QString previousOperation() const { return m_previousOperation; }

private:
    QString m_message;
    QString m_operation;
    QString m_previousOperation;
};

// A statement failed. Carries the driver's text and the statement; the message for the user is
// the driver's text unless a better one is known.
class DbError : public TarvenaError {
public:
    DbError(const QString& driverText, const QString& statement, const QString& message = {});
    QString driverText() const { return m_driverText; }
    QString statement() const { return m_statement; }

private:
    QString m_driverText;
    QString m_statement;
};

// An operation refused to run: missing right, other workstations connected, bad input.
// The message is complete and is shown to the user as it stands.
class Refusal : public TarvenaError {
public:
    using TarvenaError::TarvenaError;
};
