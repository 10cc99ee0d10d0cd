#pragma once

#include "platform/container.h"

namespace platform {
class label;
}

// The two feedback marks of a stimulus-and-response panel.
class fb : public platform::container {
public:
    fb(QWidget* parent, const QString& name, int left, int top);

    platform::label* left_fb = nullptr;
    platform::label* right_fb = nullptr;

    void Event_Open();
};
