#include "platform/timer.h"

#include "platform/failure.h"

#include <QSocketNotifier>

#if defined(Q_OS_LINUX)
#  include <cstdint>
#  include <sys/timerfd.h>
#  include <unistd.h>
#endif

namespace platform {

timer::timer(QObject* parent, const QString& name, int period_ms) : QObject(parent), period_(period_ms)
{
    setObjectName(name);
#if defined(Q_OS_LINUX)
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations || expirations == 0)
                return;
            // Like a QTimer, a loop held up past several periods gets one action, not a burst.
            if (mode_ != off)
                tick();
        });
        return;
    }
#endif
    // A coarse timer may fire 5 % early or late; ticks must keep the millisecond.
    qtimer_.setTimerType(Qt::PreciseTimer);
    qtimer_.setInterval(period_ms);
    connect(&qtimer_, &QTimer::timeout, this, [this] { tick(); });
}

timer::~timer()
{
    notifier_.reset();
#if defined(Q_OS_LINUX)
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

void timer::set_mode(int mode)
{
    mode_ = mode;
#if defined(Q_OS_LINUX)
    if (fd_ >= 0) {
        itimerspec spec{};
        if (mode != off) {
            const timespec period{period_ / 1000, static_cast<long>(period_ % 1000) * 1'000'000L};
            spec.it_value = period;
            // The kernel keeps the ticks of a repeating timer on their grid: no drift.
            if (mode == multiple)
                spec.it_interval = period;
        }
        // Setting the timer also drops an expiry not yet read, so a fresh period never ends at once.
        ::timerfd_settime(fd_, 0, &spec, nullptr);
        return;
    }
#endif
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
        mode_ = off;  // a one-shot kernel timer has disarmed itself
    if (action)
        guarded([this] { action(*this); });
}

}  // namespace platform
