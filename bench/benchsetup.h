#pragma once

#include "store/databasesession.h"
#include "store/programfolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <memory>

// The command line every benchmark shares: --home DIR, the program folder whose database
// (made by `tarvena-cli --home DIR demo --clients 50000 --years 5`) is measured, and --runs N,
// the runs behind each median figure; a benchmark adds options of its own.
class BenchSetup {
public:
    BenchSetup(const QCoreApplication& app, int defaultRuns, const QList<QCommandLineOption>& own = {})
        : m_home(QStringLiteral("home"), QStringLiteral("program folder with the database"), QStringLiteral("DIR")),
          m_runs(QStringLiteral("runs"), QStringLiteral("runs per figure (median)"), QStringLiteral("N"),
                 QString::number(defaultRuns))
    {
        m_parser.addHelpOption();
        m_parser.addOptions({m_home, m_runs});
        m_parser.addOptions(own);
        m_parser.process(app);
    }

    QString folder() const { return ProgramFolder::resolve(m_parser.value(m_home)); }
    QString databasePath() const { return folder() + DatabaseSession::fileName(); }
    int runs() const { return std::max(1, m_parser.value(m_runs).toInt()); }
    QString value(const QCommandLineOption& option) const { return m_parser.value(option); }

    // A session on the database of a program folder (by default --home's), as the program opens it.
    std::unique_ptr<DatabaseSession> open(const QString& programFolder = {}) const
    {
        SessionOptions options;
        options.programFolder = programFolder.isEmpty() ? folder() : programFolder;
        return DatabaseSession::open(options.programFolder + DatabaseSession::fileName(), options);
    }

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_home;
    QCommandLineOption m_runs;
};
