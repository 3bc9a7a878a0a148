#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// The middle of the figures (the upper middle of an even count).
inline double median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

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
    return median(std::move(times));
}

inline double medianMs(int runs, const std::function<void()>& work)
{
    return medianMsAfter(runs, [] {}, work);
}

// The plain statements of a comparison, run straight on the engine; a failure ends the benchmark.
inline void mustRun(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), error);
        std::exit(1);
    }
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
