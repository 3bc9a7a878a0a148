#pragma once

#include "common/progress.h"

class ProgressWindow;

// Progress of a long command shown in the shared progress window: the window comes up with the
// first text (after the command's own questions), pending events get through so that its
// "Отменить" can be pressed while the core works, and the window goes with this object.
class EventfulProgress : public Progress {
public:
    enum class Cancel { Shown, HiddenUntilAsked };
    explicit EventfulProgress(ProgressWindow* window, Cancel cancel = Cancel::Shown);
    ~EventfulProgress() override;
    EventfulProgress(const EventfulProgress&) = delete;
    EventfulProgress& operator=(const EventfulProgress&) = delete;

    void setText(const QString& text) override;
    void setPosition(int percent) override;
    void setBarVisible(bool visible) override;
    void setCancelVisible(bool visible) override;
    bool cancelRequested() const override;

private:
    ProgressWindow* m_window;
    Cancel m_cancel;
    bool m_started = false;
};
