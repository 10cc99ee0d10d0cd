#pragma once

#include "platform/label.h"

// A response option; index 0 is the left option, 1 the right one.
class resp_but : public platform::label {
public:
    resp_but(QWidget* parent, int index, const QRect& geometry);

    const int index;
};
