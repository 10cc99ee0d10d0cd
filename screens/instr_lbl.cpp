/*
 * Builds an example caption that starts as black, centred text and keeps its index.
 */
#include "screens/instr_lbl.h"

instr_lbl::instr_lbl(QWidget* parent, int index_, const QRect& geometry)
    : platform::label(parent, {"instr_lbl", geometry, QStringLiteral("Untitled"), 0x000000, platform::align::centre, false}),
      index(index_)
{
}
