#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

// Runs a piece of work several times and keeps the median, so that one slow run (a cold cache,
// another process) does not decide the figure. The preparation before every run is not timed.
inline double medianMsAfter(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double medianMs(int runs, const std::function<void()>& work)
{
    return medianMsAfter(runs, [] {}, work);
}

// One line of the report: our operation next to the plain SQLite statements doing the same work.
inline void report(QTextStream& out, const QString& name, double ours, double plain)
{
    out << qSetFieldWidth(58) << Qt::left << name << qSetFieldWidth(0) << QStringLiteral("ours %1 ms   plain SQLite %2 ms   ratio %3\n")
                                                                             .arg(ours, 0, 'f', 1)
                                                                             .arg(plain, 0, 'f', 1)
                                                                             .arg(plain > 0 ? ours / plain : 0.0, 0, 'f', 2);
    out.flush();
}
