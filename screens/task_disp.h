#pragma once

#include "platform/container.h"

namespace platform {
class bevel_button;
class timer;
}  // namespace platform
class stim_disp;

// The task page: start and back buttons, the live panel and the three timers.
class task_disp : public platform::container {
public:
    task_disp(QWidget* parent, const QString& name, int left, int top);

    platform::bevel_button* Button2 = nullptr;
    platform::bevel_button* instr_but = nullptr;
    platform::timer* task_countdown = nullptr;  // block clock, 1 s
    platform::timer* countd_tmr = nullptr;      // 3-2-1 countdown, 1 s
    platform::timer* fb_tmr = nullptr;          // feedback time, 300 ms
    stim_disp* stim_disp1 = nullptr;

    void Button2_Action();
    void Button2_Open(platform::bevel_button& button);
    void instr_but_Action();
    void instr_but_Open(platform::bevel_button& button);
    void task_countdown_Action(platform::timer& sender);
    void countd_tmr_Action(platform::timer& sender);
    void fb_tmr_Action(platform::timer& sender);
};
