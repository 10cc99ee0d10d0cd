#pragma once

#include <QProgressBar>
#include <cstdint>

namespace platform {

// Progress bar with an integer maximum and a real value.
class progress_bar : public QProgressBar {
public:
    progress_bar(QWidget* parent, const QString& name, const QRect& geometry, std::int64_t maximum, double value);

    void set_maximum(std::int64_t maximum);
    std::int64_t maximum_() const { return maximum_value_; }
    void set_value(double value);
    double value_() const { return value_value_; }

private:
    std::int64_t maximum_value_ = 100;
    double value_value_ = 0;
};

}  // namespace platform
