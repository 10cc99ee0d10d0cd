/*
 * Changes a widget's palette or font by editing a copy and assigning it back, because palette()
 * and font() return values.
 */
#include "platform/styling.h"

#include <QFontInfo>
#include <QPalette>
#include <QWidget>

namespace platform {

void set_text_colour(QWidget* w, std::uint32_t c)
{
    QPalette p = w->palette();
    const QColor colour = rgb(c);
    // Every text role in every group, so the colour holds when the window is inactive or the
    // widget is disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, role, colour);
    w->setPalette(p);
}

std::uint32_t text_colour(const QWidget* w)
{
    // The mask drops the alpha byte, giving the 0xRRGGBB form the setter takes.
    return w->palette().color(QPalette::Active, w->foregroundRole()).rgb() & 0xFFFFFFu;
}

void set_background(QWidget* w, std::uint32_t c)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Window, rgb(c));
    w->setPalette(p);
    // Without auto-fill, the Window colour is set but never painted.
    w->setAutoFillBackground(true);
}

void set_font_size(QWidget* w, int size)
{
    QFont f = w->font();
    f.setPixelSize(size);
    w->setFont(f);
}

int font_size(const QWidget* w)
{
    const QFont& f = w->font();
    // A font sized in points reports a pixel size of -1, so the size comes from the font actually
    // matched.
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

void set_bold(QWidget* w, bool bold)
{
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

}  // namespace platform
