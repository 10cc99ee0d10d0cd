#include "platform/failure.h"

#include "platform/message_box.h"

#include <QApplication>
#include <QString>
#include <cstdio>

namespace platform {

void report_unhandled(const char* what)
{
    std::fprintf(stderr, "vantrel: unhandled failure: %s\n", what);
    try {
        message_box(QApplication::activeWindow(), QStringLiteral("An unexpected error occurred: %1").arg(QString::fromUtf8(what)));
    } catch (...) {
        // reporting must never throw into the event loop
    }
}

}  // namespace platform
