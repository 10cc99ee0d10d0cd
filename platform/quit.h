#pragma once

#include <functional>

namespace platform {

// Ends the event loop; the process then exits with `code`.
void quit(int code);

// Tests replace quitting so the test process lives on; empty restores the real one.
void set_quit_handler(std::function<void(int)> handler);

}  // namespace platform
