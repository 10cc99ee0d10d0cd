#pragma once

#include <exception>
#include <utility>

namespace platform {

// Reports a failure that escaped an event handler (stderr and a message box).
void report_unhandled(const char* what);

// Marks one run of an event handler. When the outermost handler returns, what it changed is
// painted at once: the screen shows the state at the handler's end, never a state half-way
// through it, and it shows it before the event loop takes the next event.
class handler_scope {
public:
    handler_scope() noexcept;
    ~handler_scope();
    handler_scope(const handler_scope&) = delete;
    handler_scope& operator=(const handler_scope&) = delete;
};

// Runs an event handler so that no exception ever reaches Qt's event loop.
template <class F>
void guarded(F&& handler) noexcept
{
    handler_scope scope;
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        report_unhandled(e.what());
    } catch (...) {
        report_unhandled("unknown failure");
    }
}

}  // namespace platform
