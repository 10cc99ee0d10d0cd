/*
 * Builds a response option that starts as red, centred text and keeps its index.
 */
#include "screens/resp_but.h"

resp_but::resp_but(QWidget* parent, int index_, const QRect& geometry)
    : platform::label(parent, {"resp_but", geometry, QStringLiteral("RED"), 0xFF2600, platform::align::centre, false}),
      index(index_)
{
}
