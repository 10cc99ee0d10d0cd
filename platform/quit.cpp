/*
 * Routes quit requests to a replaceable handler kept in a function-local static; with no handler
 * set, Qt's event loop exits with the code.
 */
#include "platform/quit.h"

#include <QCoreApplication>

namespace platform {
namespace {
std::function<void(int)>& handler()
{
    static std::function<void(int)> h;
    return h;
}
}  // namespace

void quit(int code)
{
    if (handler()) {
        handler()(code);
        return;
    }
    QCoreApplication::exit(code);
}

void set_quit_handler(std::function<void(int)> h)
{
    handler() = std::move(h);
}

}  // namespace platform
