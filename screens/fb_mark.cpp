#include "screens/fb_mark.h"

#include "screens/fb.h"

fb_mark::fb_mark(fb* panel, const design& d) : platform::label(panel, d), panel_(panel) {}

void fb_mark::set_shown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    if (panel_->shown())
        update();
}

bool fb_mark::drawn() const
{
    return shown_ && panel_->shown() && isVisible();
}

void fb_mark::paintEvent(QPaintEvent* event)
{
    // Hidden, the mark is its background alone, the panel's colour, as the page beneath it.
    if (shown_ && panel_->shown())
        platform::label::paintEvent(event);
}
