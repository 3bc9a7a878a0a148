#pragma once

#include "common/progress.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The one progress window of the program: borderless, above the other windows, centred; a
// word-wrapped text, a thin bar and "Отменить" when the running operation allows it.
class ProgressWindow : public QWidget, public Progress {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    // Shows the window with the hourglass cursor and clears the cancel request.
    void start(const QString& text);
    // Hides the window and restores the cursor.
    void finish();

    void setText(const QString& text) override;
    void setPosition(int percent) override;
    void setBarVisible(bool visible) override;
    void setCancelVisible(bool visible) override;
    bool cancelRequested() const override { return m_cancel; }

    QString text() const;
    int position() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancelButton;
    bool m_cancel = false;
    bool m_cursorSet = false;
};
