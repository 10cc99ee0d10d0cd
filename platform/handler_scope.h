#pragma once

namespace platform {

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

}  // namespace platform
