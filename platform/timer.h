#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// An event-loop timer with a period and a mode: 0 off, 1 single, 2 multiple.
class timer : public QObject {
public:
    enum mode_value { off = 0, single = 1, multiple = 2 };

    timer(QObject* parent, const QString& name, int period_ms);
    ~timer() override;

    // Switching on starts a fresh period.
    void set_mode(int mode);
    int mode() const { return mode_; }
    int period() const { return period_; }

    std::function<void(timer&)> action;

private:
    void tick();

    int period_;
    int mode_ = off;
    // Qt rounds every timer wait up to a whole millisecond, half a millisecond late on average;
    // where the system has a kernel timer on a file descriptor, that is used instead.
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer qtimer_;
};

}  // namespace platform
