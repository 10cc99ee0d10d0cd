#pragma once

#include <QColor>
#include <cstdint>

class QWidget;

namespace platform {

inline QColor rgb(std::uint32_t c)
{
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

enum class align { left, centre, right };

// Text colour in every state, so a disabled control keeps its colour.
void set_text_colour(QWidget* w, std::uint32_t rgb_colour);
std::uint32_t text_colour(const QWidget* w);

// Fills the control with a colour of its own.
void set_background(QWidget* w, std::uint32_t rgb_colour);

// Font sizes are in the designed unit, one device-independent pixel: the designed
// layout sizes every control for it (an 80-unit word fits its 100-unit-high label).
void set_font_size(QWidget* w, int size);
int font_size(const QWidget* w);
void set_bold(QWidget* w, bool bold);

}  // namespace platform
