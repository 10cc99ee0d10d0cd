#pragma once

#include "platform/label.h"

// A caption of the worked example; 0 over the stimulus, 1 under the left, 2 under the right option.
class instr_lbl : public platform::label {
public:
    instr_lbl(QWidget* parent, int index, const QRect& geometry);

    const int index;
};
