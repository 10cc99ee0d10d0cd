#pragma once

#include "platform/label.h"

class fb;

// A feedback mark. Whether it shows is drawn state, not a widget's visibility: showing a widget
// while a press is handled makes Qt ask the window system where the pointer is (a round trip
// before the press's clock), and hiding one repaints what lies beneath it.
class fb_mark : public platform::label {
public:
    fb_mark(fb* panel, const design& d);

    void set_shown(bool shown);
    bool shown() const { return shown_; }
    // Shown on a shown panel, on screen: what a visible widget would show.
    bool drawn() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    fb* panel_;
    bool shown_ = true;
};
