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
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1000.0;
}

void set_clock_source(std::function<double()> s)
{
    source() = std::move(s);
}

}  // namespace platform
