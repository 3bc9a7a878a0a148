/*
 * A Progress that does nothing and never reports cancellation, shared as one function-local
 * static.
 */
#include "common/progress.h"

namespace {
class NoProgress : public Progress {
public:
    void setText(const QString&) override {}
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }
};
} // namespace

Progress& Progress::none()
{
    static NoProgress p;
    return p;
}
