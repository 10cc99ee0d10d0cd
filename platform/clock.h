#pragma once

#include <functional>

namespace platform {

// Monotonic whole microseconds; only differences between readings mean anything.
double microseconds();

// Tests replace the clock; an empty function restores the real one.
void set_clock_source(std::function<double()> source);

}  // namespace platform
