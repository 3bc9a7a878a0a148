#pragma once

// Helpers of the window tests: finding a command by its caption and answering the windows a
// command opens while it runs, as a user at the keyboard would.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace TestSupport {

// The action of a window (menus, toolbars, pop-ups) with this caption, or nullptr.
inline QAction* findAction(QWidget* window, const QString& text)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Watches the windows while a command runs; `what` gets each modal window until it says it has
// dealt with it (its focus may come a few passes after it shows), and the shared progress
// window at every pass. Stops with the object.
class Watcher {
public:
    explicit Watcher(std::function<bool(QWidget*)> what) : m_what(std::move(what))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != m_lastModal) {
                if (m_what(modal))
                    m_lastModal = modal;
                return;
            }
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("progressWindow") && top->isVisible())
                    m_what(top);
        });
        m_timer.start(0);
    }

private:
    std::function<bool(QWidget*)> m_what;
    QTimer m_timer;
    QWidget* m_lastModal = nullptr;
};

} // namespace TestSupport
