/*
 * Builds the move-out submenu and runs the chosen span through MoveOut::run, passing its progress
 * and errors on to the host. install() connects each action to run() with its span. run() takes
 * the session and prompter from the host and wraps the host's progress window in a local adapter
 * that opens it only on the first text. Afterwards it closes the window if it was opened and calls
 * changed when rows moved.
 */
#include "maintenance/gui/moveoutcommands.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "store/databasesession.h"

#include <QAction>
#include <QMenu>

MoveOutCommands::MoveOutCommands(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

QMenu* MoveOutCommands::install(QMenu* menu)
{
    QMenu* sub = menu->addMenu(QStringLiteral("Вывести устаревшие данные в отдельную базу"));
    sub->setObjectName(QStringLiteral("moveOutMenu"));
    // Each entry pairs a span with the object name given to its action, so the three actions are
    // built in one loop.
    const struct {
        MoveOut::Span span;
        const char* name;
    } entries[] = {{MoveOut::Span::FirstHalf, "moveOutFirstHalf"},
                   {MoveOut::Span::SecondHalf, "moveOutSecondHalf"},
                   {MoveOut::Span::Year, "moveOutYear"}};
    for (const auto& e : entries) {
        QAction* a = sub->addAction(MoveOut::menuCaption(e.span));
        a->setObjectName(QString::fromLatin1(e.name));
        // The span is copied out of the loop variable so that each lambda captures its own value.
        const MoveOut::Span span = e.span;
        connect(a, &QAction::triggered, this, [this, span] { run(span); });
    }
    return sub;
}

void MoveOutCommands::run(MoveOut::Span span)
{
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    // With no open session or no prompter, the entry does nothing and shows nothing.
    if (!session || !prompter)
        return;
    bool started = false;
    try {
        // The progress window opens only once the questions are behind: the core asks first.
        struct Starting : Progress {
            // Holds references to the host and to run()'s started flag, so run() knows afterwards
            // whether the window was opened.
            Starting(MoveOutCommands::Host& host, bool& started) : m_host(host), m_started(started) {}
            void setText(const QString& text) override
            {
                // The first text opens the window with that text, so questions the core asks
                // before reporting progress appear without it.
                if (!m_started) {
                    m_started = true;
                    m_host.startProgress(text);
                }
                m_host.progress().setText(text);
            }
            void setPosition(int percent) override { m_host.progress().setPosition(percent); }
            void setBarVisible(bool visible) override { m_host.progress().setBarVisible(visible); }
            void setCancelVisible(bool visible) override { m_host.progress().setCancelVisible(visible); }
            // Always false: a move started here offers no cancellation.
            bool cancelRequested() const override { return false; }
            MoveOutCommands::Host& m_host;
            bool& m_started;
        } progress(m_host, started);
        const MoveOut::Report report = MoveOut::run(*session, span, std::nullopt, *prompter, progress);
        // finishProgress is called only when startProgress was, both on success and on error.
        if (started)
            m_host.finishProgress();
        // changed is optional in the host and is called only when the report says rows moved.
        if (report.moved && m_host.changed)
            m_host.changed();
    } catch (const TarvenaError& e) {
        if (started)
            m_host.finishProgress();
        prompter->failed(e);
    }
}
