#pragma once

#include "platform/container.h"
#include "screens/fb_mark.h"

// The two feedback marks of a stimulus-and-response panel.
class fb : public platform::container {
public:
    fb(QWidget* parent, const QString& name, int left, int top);

    fb_mark* left_fb = nullptr;
    fb_mark* right_fb = nullptr;

    // The panel has nothing of its own to draw: showing or hiding it changes only its marks.
    void set_shown(bool shown);
    bool shown() const { return shown_; }

    void Event_Open();

private:
    bool shown_ = true;
};
