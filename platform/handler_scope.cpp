#include "platform/handler_scope.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {
namespace {
int handler_depth = 0;

// Paints every pending update now instead of at the event loop's next pass.
void paint_pending() noexcept
{
    try {
        // A control that was shown asks for its paint with a posted UpdateLater; that turns
        // into the window's UpdateRequest, which paints every dirty control and flushes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    } catch (...) {
        // a failing paint must not take the handler's caller with it
    }
}
}  // namespace

handler_scope::handler_scope() noexcept
{
    ++handler_depth;
}

handler_scope::~handler_scope()
{
    if (--handler_depth == 0)
        paint_pending();
}

}  // namespace platform
