#pragma once

#include <functional>

namespace platform {

struct screen_geometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The primary display, in the same units as control positions.
screen_geometry main_screen();

// Tests replace the screen; an empty function restores the real one.
void set_main_screen_source(std::function<screen_geometry()> source);

}  // namespace platform
