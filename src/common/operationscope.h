#pragma once

#include <QString>

// The trail of what the program is doing, kept per thread so that an error record can say
// which routine was running and which ran just before it. Every routine opens a scope first:
//
//     OperationScope op(u"NACHIS"_s, args);
//
// The scope makes its name the current operation and keeps the one it replaced as the previous
// operation. When it ends, the operation it replaced becomes current again and the one that just
// ended becomes the previous one, so a failure after a nested call still names both.
class OperationScope {
public:
    static constexpr qsizetype MaxLength = 130;

    explicit OperationScope(const QString& name, const QString& arguments = {});
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    static QString current();
    static QString previous();

    // Sets the current operation without a scope (event handlers that only mark where they are).
    static void mark(const QString& name, const QString& arguments = {});

private:
    QString m_replaced;
    QString m_own;
};
