#pragma once

#include "platform/container.h"

#include <array>

namespace platform {
class label;
}
class fb;
class resp_but;

// One trial: the stimulus, the two options and the feedback marks between them.
class stim_disp : public platform::container {
public:
    stim_disp(QWidget* parent, const QString& name, int left, int top);

    platform::label* stimword_lbl = nullptr;
    fb* fb1 = nullptr;
    std::array<::resp_but*, 2> resp_but{};

    bool resp_but_MouseDown(::resp_but& pressed, int x, int y);
    void Event_Open();
};
