#include "platform/clock.h"

#include <chrono>

namespace platform {
namespace {
std::function<double()>& source()
{
    static std::function<double()> s;
    return s;
}
}  // namespace

double microseconds()
{
    if (source())
        return source()();
    // A whole count: the difference of two readings is then exact, and a reaction time in
    // milliseconds has at most three decimals.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void set_clock_source(std::function<double()> s)
{
    source() = std::move(s);
}

}  // namespace platform
