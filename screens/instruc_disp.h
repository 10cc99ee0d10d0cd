#pragma once

#include "platform/container.h"

#include <array>

namespace platform {
class bevel_button;
class label;
}  // namespace platform
class stim_disp;
class instr_lbl;

// The instructions page: the block's text, a worked example and the continue button.
class instruc_disp : public platform::container {
public:
    instruc_disp(QWidget* parent, const QString& name, int left, int top);

    platform::bevel_button* Button1 = nullptr;
    stim_disp* stim_disp1 = nullptr;
    std::array<::instr_lbl*, 3> instr_lbl{};
    platform::label* instructions_lbl = nullptr;

    void Button1_Action();
    // Shared by every bevel button of the task screens.
    static void Button1_Open(platform::bevel_button& button);
    void Event_Open();
};
