/*
 * Keeps the exact 64-bit maximum and real value that were set, and hands QProgressBar the integer
 * copies it draws from.
 */
#include "platform/progress_bar.h"

#include <cmath>

namespace platform {

progress_bar::progress_bar(QWidget* parent, const QString& name, const QRect& geometry, std::int64_t maximum, double value)
    : QProgressBar(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    setTextVisible(false);
    setMinimum(0);
    set_maximum(maximum);
    set_value(value);
}

void progress_bar::set_maximum(std::int64_t maximum)
{
    maximum_value_ = maximum;
    setMaximum(static_cast<int>(maximum));
}

void progress_bar::set_value(double value)
{
    value_value_ = value;
    // std::lround rounds halves away from zero, so a value of 2.5 fills the bar to 3.
    setValue(static_cast<int>(std::lround(value)));
}

}  // namespace platform
