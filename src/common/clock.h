/*
 * An abstract source of the current moment, with today() taken from now(); FixedClock returns a
 * moment set at construction or through set(), so results can be pinned.
 */
#pragma once

#include <QDate>
#include <QDateTime>

// The source of "today" and "now"; tests pin it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }

    static const Clock& system();
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(QDateTime at) { m_at = std::move(at); }

private:
    QDateTime m_at;
};
