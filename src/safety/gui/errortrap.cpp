/*
 * Turns an exception that escapes event delivery into either a message box or a record in
 * error1.txt. notify wraps every delivery and sends std::exception to handle and anything else to
 * handleUnknown. Both of these call show while trapping is off and capture while it is on. capture
 * builds a Context from gather, the trail, the window and the filler, then writes it. The
 * m_handling flag, set through Busy, stops a second report from starting while one on the window
 * thread is under way. The folder setters and refreshFatalRecord keep the preformatted part of the
 * fatal-signal handler up to date.
 */
#include "safety/gui/errortrap.h"

#include "common/errors.h"
#include "common/operationscope.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

#include <cxxabi.h>

namespace {
// Marks the trap busy for as long as it reports, however the report ends.
struct Busy {
    explicit Busy(bool& flag)
        : m_flag(flag) {
        m_flag = true;
    }
    ~Busy() { m_flag = false; }
    // Copying is forbidden so that exactly one object clears the flag.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool& m_flag;
};
} // namespace

ErrorTrap::ErrorTrap(int& argc, char** argv)
    : QApplication(argc, argv) {}

ErrorTrap::~ErrorTrap() = default;

ErrorTrap* ErrorTrap::instance() {
    return qobject_cast<ErrorTrap*>(QCoreApplication::instance());
}

QString ErrorTrap::statusMessage() {
    return QStringLiteral("Перехвачена ошибка, пошлите файл error1.txt автору");
}

bool ErrorTrap::notify(QObject* receiver, QEvent* event) {
    // The fatal-signal handler cannot read the trail itself; hand it over at every event of the
    // window thread (threads with their own event loops come through here as well).
    if (QThread::currentThread() == thread())
        ErrorRecord::noteTrail(OperationScope::current(), OperationScope::previous());
    try {
        return QApplication::notify(receiver, event);
    } catch (const abi::__forced_unwind&) {
        throw; // a thread being cancelled must go on unwinding
    } catch (const std::exception& e) {
        handle(e, receiver);
    } catch (...) {
        handleUnknown(receiver);
    }
    // Reached only after a caught error: the event counts as not handled, and later events are
    // delivered as usual.
    return false;
}

void ErrorTrap::setProgramFolder(const QString& folder) {
    m_programFolder = folder;
    refreshFatalRecord();
}

void ErrorTrap::setDatabaseFolder(const QString& folder) {
    m_databaseFolder = folder;
    refreshFatalRecord();
}

void ErrorTrap::refreshFatalRecord() {
    // Without a program folder the fatal record has nowhere to go, so nothing is gathered or
    // installed; setProgramFolder calls this again once a folder is known.
    if (m_programFolder.isEmpty())
        return;
    ErrorRecord::Context fixed = ErrorRecord::gather();
    ErrorRecord::setDatabaseFolder(fixed, m_databaseFolder);
    // A throwing filler, for example one reading a broken database, leaves the gathered part as it
    // is, and the handler is still installed.
    if (m_filler) {
        try {
            m_filler(fixed);
        } catch (...) {
        }
    }
    ErrorRecord::installFatalHandler(m_programFolder, fixed);
}

QString ErrorTrap::databaseFailureText(const DbError& error) {
    return QStringLiteral("Ошибка при работе с базой данных, действие не выполнено.\n"
                          "Сообщение для автора программы: ") +
           error.driverText();
}

void ErrorTrap::handle(const std::exception& error, QObject* receiver) {
    try {
        const auto* t = dynamic_cast<const TarvenaError*>(&error);
        // A TarvenaError carries its own text; any other exception falls back to what(), decoded
        // from the local 8-bit encoding.
        const QString message = t ? t->message() : QString::fromLocal8Bit(error.what());
        if (!m_trapping) {
            // With the trap off, a DbError is shown as the fixed Russian sentence plus the
            // driver's text instead of its own message.
            const auto* db = dynamic_cast<const DbError*>(&error);
            show(db ? databaseFailureText(*db) : message);
            return;
        }
        // The trail is taken from the exception rather than read as it stands, because unwinding
        // has already closed the scopes it passed through.
        capture(message, ErrorRecord::className(error), ErrorRecord::trailOf(error), receiver);
    } catch (...) {
        // Errors while reporting an error are not reported again.
    }
}

void ErrorTrap::handleUnknown(QObject* receiver) {
    try {
        const QString message = QStringLiteral("Неизвестная ошибка");
        if (!m_trapping) {
            show(message);
            return;
        }
        // An unknown exception carries no trail, so the trail is read as it stands after
        // unwinding.
        capture(message, QStringLiteral("unknown"),
                {OperationScope::current(), OperationScope::previous()}, receiver);
    } catch (...) {
    }
}

void ErrorTrap::show(const QString& message) {
    if (QThread::currentThread() != thread()) {
        qWarning("%s", qUtf8Printable(message)); // no message box outside the window thread
        return;
    }
    // A message raised while another one is being shown is dropped instead of stacked. This covers
    // an error from the sink, or one inside the message box's own event loop.
    if (m_handling)
        return;
    const Busy busy(m_handling);
    if (m_messageSink)
        m_messageSink(message);
    else
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                              message);
}

void ErrorTrap::capture(const QString& message, const QString& className,
                        const std::pair<QString, QString>& trail, QObject* receiver) {
    ErrorRecord::Context c = ErrorRecord::gather();
    // This branch touches nothing that belongs to the window thread: not m_handling, not the
    // counter, not the window, the filler or the status sink.
    if (QThread::currentThread() != thread()) {
        // Another thread's error: the record, without what only the windows know.
        c.currentOperation = trail.first;
        c.previousOperation = trail.second;
        c.message = message;
        c.className = className;
        ErrorRecord::setDatabaseFolder(c, m_databaseFolder);
        if (!m_programFolder.isEmpty())
            ErrorRecord::write(m_programFolder, c);
        return;
    }
    // A record that fails half-way (the filler reading a broken database) must not start another.
    if (m_handling)
        return;
    const Busy busy(m_handling);
    // Only window-thread captures are counted.
    ++m_trapped;
    c.currentOperation = trail.first;
    c.previousOperation = trail.second;
    c.message = message;
    c.className = className;
    QWidget* w = QApplication::activeWindow();
    // When no window is active, the window of the widget the event was for names the form; a
    // receiver that is not a widget leaves activeForm empty.
    if (!w && receiver && receiver->isWidgetType())
        w = static_cast<QWidget*>(receiver)->window();
    if (w)
        c.activeForm = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                 : w->objectName();
    ErrorRecord::setDatabaseFolder(c, m_databaseFolder);
    if (m_filler) {
        try {
            m_filler(c);
        } catch (...) {
        }
    }
    // The status text is shown before the record is written, so it appears whether or not the
    // write succeeds.
    if (m_statusSink) {
        try {
            m_statusSink(statusMessage());
        } catch (...) {
        }
    }
    if (!m_programFolder.isEmpty())
        ErrorRecord::write(m_programFolder, c);
}

void ErrorTrap::showInStatusBar(QStatusBar* bar, const QString& text) {
    if (!bar)
        return;
    QFont f = bar->font();
    f.setPointSize(14);
    bar->setFont(f);
    // The panels may belong to the status bar or, added by their owner, to its window.
    QList<QLabel*> inBar;
    QLabel* panel = nullptr;
    // Searching from the window also finds labels the bar adopted from its owner; isAncestorOf
    // keeps only those inside the bar.
    for (QLabel* l : bar->window()->findChildren<QLabel*>())
        if (bar->isAncestorOf(l)) {
            inBar << l;
            if (l->objectName() == QLatin1String("status4"))
                panel = l;
        }
    // With no "status4" label, the fourth label found (index 3) is used. With fewer than four
    // labels the text becomes the bar's temporary message.
    if (!panel && inBar.size() >= 4)
        panel = inBar.at(3);
    for (QLabel* l : std::as_const(inBar)) {
        QFont lf = l->font();
        lf.setPointSize(14);
        l->setFont(lf);
    }
    if (panel)
        panel->setText(text);
    else
        bar->showMessage(text);
}
