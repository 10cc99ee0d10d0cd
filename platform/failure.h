#pragma once

#include "platform/handler_scope.h"

#include <exception>
#include <utility>

namespace platform {

// Reports a failure that escaped an event handler (stderr and a message box).
void report_unhandled(const char* what);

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
