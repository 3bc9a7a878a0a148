#pragma once

#include <QString>

// The shared progress indicator of long operations. The core reports through it; the window
// that shows it (or nothing, in tarvena-cli and tests) is the caller's choice.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setText(const QString& text) = 0;
    virtual void setPosition(int percent) = 0;
    virtual void setBarVisible(bool visible) = 0;
    virtual void setCancelVisible(bool visible) = 0;
    virtual bool cancelRequested() const = 0;

    // A progress that shows nothing and is never cancelled.
    static Progress& none();
};
