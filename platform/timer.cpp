#include "platform/timer.h"

#include "platform/failure.h"

namespace platform {

timer::timer(QObject* parent, const QString& name, int period_ms) : QObject(parent), period_(period_ms)
{
    setObjectName(name);
    // A coarse timer may fire 5 % early or late; ticks must keep the millisecond.
    qtimer_.setTimerType(Qt::PreciseTimer);
    qtimer_.setInterval(period_ms);
    connect(&qtimer_, &QTimer::timeout, this, [this] { tick(); });
}

void timer::set_mode(int mode)
{
    mode_ = mode;
    if (mode == off) {
        qtimer_.stop();
        return;
    }
    qtimer_.setSingleShot(mode == single);
    qtimer_.start();
}

void timer::tick()
{
    if (mode_ == single)
        mode_ = off;
    if (action)
        guarded([this] { action(*this); });
}

}  // namespace platform
