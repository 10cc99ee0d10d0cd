/*
 * Reports the primary screen's geometry, or whatever the source set by set_main_screen_source
 * returns, which takes precedence while it is non-empty.
 */
#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {
namespace {
std::function<screen_geometry()>& source()
{
    static std::function<screen_geometry()> s;
    return s;
}
}  // namespace

screen_geometry main_screen()
{
    if (source())
        return source()();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, all four fields are zero, an empty rectangle.
    if (!screen)
        return {};
    const QRect r = screen->geometry();
    return {r.left(), r.top(), r.width(), r.height()};
}

void set_main_screen_source(std::function<screen_geometry()> s)
{
    source() = std::move(s);
}

}  // namespace platform
