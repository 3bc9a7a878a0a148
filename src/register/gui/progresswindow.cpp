/*
 * A borderless, always-on-top progress window that serves as the Progress interface for long
 * operations. start() centres and shows it, sets the wait cursor and clears the cancel flag. While
 * the work runs, it changes the text and bar and polls cancelRequested(). finish() hides the
 * window and restores the cursor. m_cursorSet pairs each cursor override with exactly one restore.
 */
#include "register/gui/progresswindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_text(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancelButton(new QPushButton(QStringLiteral("Отменить"), this))
{
    setWindowTitle(QStringLiteral("Индикатор процесса"));
    setObjectName(QStringLiteral("progressWindow"));
    setFixedSize(460, 170);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("color: white; font-size: 13pt;"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    m_cancelButton->hide();
    // The button only records the request; the operation stops only if it polls cancelRequested(),
    // and start() resets the flag.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel = true; });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
}

void ProgressWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The frameless widget paints its own vertical gradient from y 0 to height(), behind the white
    // label text set above.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    g.setColorAt(1, QColor(0x0b, 0x22, 0x3a));
    p.fillRect(rect(), g);
}

void ProgressWindow::start(const QString& text)
{
    m_cancel = false;
    m_text->setText(text);
    m_bar->setValue(0);
    // Centres on the primary screen's available area: 1920x1040 gives centre (959,519), minus the
    // rect centre (229,84), which moves the window to (730,435). Without a primary screen the
    // window stays where it was.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    // Repeated start() calls while the window is shown push only one override cursor, matching the
    // single restore in finish().
    if (!m_cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    // repaint() paints at once instead of queuing, so the window appears even when the caller then
    // blocks the event loop.
    repaint();
}

void ProgressWindow::finish()
{
    hide();
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
}

void ProgressWindow::setText(const QString& text)
{
    m_text->setText(text);
    // Paints the new text at once, for the same reason as in start().
    m_text->repaint();
}

// Out-of-range values are clamped: 130 shows as 100 and -5 as 0.
void ProgressWindow::setPosition(int percent) { m_bar->setValue(std::clamp(percent, 0, 100)); }
void ProgressWindow::setBarVisible(bool visible) { m_bar->setVisible(visible); }
void ProgressWindow::setCancelVisible(bool visible) { m_cancelButton->setVisible(visible); }
QString ProgressWindow::text() const { return m_text->text(); }
int ProgressWindow::position() const { return m_bar->value(); }
