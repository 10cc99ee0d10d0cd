#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

// An event-loop timer with a period and a mode: 0 off, 1 single, 2 multiple.
class timer : public QObject {
public:
    enum mode_value { off = 0, single = 1, multiple = 2 };

    timer(QObject* parent, const QString& name, int period_ms);

    // Switching on starts a fresh period.
    void set_mode(int mode);
    int mode() const { return mode_; }
    int period() const { return period_; }

    std::function<void(timer&)> action;

private:
    void tick();

    QTimer qtimer_;
    int period_;
    int mode_ = off;
};

}  // namespace platform
