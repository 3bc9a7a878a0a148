#include "accounting/gui/carryforwardcommand.h"

#include "accounting/carryforward.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "register/gui/progresswindow.h"

#include <QCoreApplication>

namespace {

// The shared progress window, shown with the run's first text (after the month was chosen) and
// letting pending events through so that its "Отменить" can be pressed.
class EventfulProgress : public Progress {
public:
    explicit EventfulProgress(ProgressWindow* window) : m_window(window) {}
    ~EventfulProgress() override
    {
        if (m_window && m_started)
            m_window->finish();
    }
    EventfulProgress(const EventfulProgress&) = delete;
    EventfulProgress& operator=(const EventfulProgress&) = delete;

    void setText(const QString& text) override
    {
        if (!m_window)
            return;
        if (!m_started) {
            m_window->start(text);
            m_started = true;
        }
        m_window->setText(text);
        QCoreApplication::processEvents();
    }
    void setPosition(int percent) override
    {
        if (m_window)
            m_window->setPosition(percent);
    }
    void setBarVisible(bool visible) override
    {
        if (m_window)
            m_window->setBarVisible(visible);
    }
    void setCancelVisible(bool visible) override
    {
        if (m_window)
            m_window->setCancelVisible(visible);
    }
    bool cancelRequested() const override
    {
        QCoreApplication::processEvents();
        return m_window && m_window->cancelRequested();
    }

private:
    ProgressWindow* m_window;
    bool m_started = false;
};

} // namespace

namespace CarryForwardCommand {

void run(DatabaseSession& session, Prompter& prompter, ProgressWindow* window, const QList<int>& clients,
         const Period& proposed)
{
    std::optional<CarryForward::Result> r;
    try {
        EventfulProgress progress(window);
        r = CarryForward::interactive(session, prompter, progress, clients, proposed);
    } catch (const TarvenaError& e) {
        prompter.failed(e);
        return;
    }
    if (r && !r->refused.isEmpty())
        prompter.error(r->refused.join(u'\n'));
}

} // namespace CarryForwardCommand
