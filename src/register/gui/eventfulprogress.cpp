/*
 * Passes the core's Progress calls on to the shared progress window. Each call is ignored when no
 * window was given, except that cancelRequested still processes events.
 */
#include "register/gui/eventfulprogress.h"

#include "register/gui/progresswindow.h"

#include <QCoreApplication>

EventfulProgress::EventfulProgress(ProgressWindow* window, Cancel cancel) : m_window(window), m_cancel(cancel) {}

EventfulProgress::~EventfulProgress()
{
    if (m_window && m_started)
        m_window->finish();
}

void EventfulProgress::setText(const QString& text)
{
    if (!m_window)
        return;
    // The window starts only with the first text, so questions asked earlier are not covered by
    // it. The destructor finishes only a started window.
    if (!m_started) {
        m_window->start(text);
        if (m_cancel == Cancel::HiddenUntilAsked)
            m_window->setCancelVisible(false);
        m_started = true;
    }
    m_window->setText(text);
    QCoreApplication::processEvents();
}

void EventfulProgress::setPosition(int percent)
{
    if (m_window)
        m_window->setPosition(percent);
}

void EventfulProgress::setBarVisible(bool visible)
{
    if (m_window)
        m_window->setBarVisible(visible);
}

void EventfulProgress::setCancelVisible(bool visible)
{
    if (m_window)
        m_window->setCancelVisible(visible);
}

bool EventfulProgress::cancelRequested() const
{
    // Events are processed first, so a click on "Отменить" made since the last check is seen here.
    QCoreApplication::processEvents();
    return m_window && m_window->cancelRequested();
}
