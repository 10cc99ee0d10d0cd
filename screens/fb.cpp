#include "screens/fb.h"

fb::fb(QWidget* parent, const QString& name, int left, int top)
    : platform::container(parent, name, QRect(left, top, 600, 40))
{
    using platform::align;
    left_fb = new fb_mark(this, {"left_fb", QRect(0, 0, 100, 40), QStringLiteral("\u2717"), 0xFF2600, align::centre, true});
    right_fb = new fb_mark(this, {"right_fb", QRect(500, 0, 100, 40), QStringLiteral("\u2713"), 0x00F900, align::centre, true});
    // The marks come from a fallback face in most fonts; drawn ahead of the block, shown by a copy.
    left_fb->set_cached(true);
    right_fb->set_cached(true);
    Event_Open();
}

void fb::set_shown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    for (fb_mark* mark : {left_fb, right_fb})
        if (mark->shown())
            mark->update();
}

void fb::Event_Open()
{
    platform::set_font_size(left_fb, 40);
    platform::set_bold(left_fb, true);
    platform::set_font_size(right_fb, 40);
    platform::set_bold(right_fb, true);
}
