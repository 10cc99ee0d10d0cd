#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace platform {

// A modal message with one OK button. A press on OK, Return, Space or Escape dismisses it, and so
// does the system taking its window away (destroyed, unmapped or minimised).
void message_box(QWidget* parent, const QString& text);

// How long a question or notice ignores presses after it appears, on the platform clock.
inline constexpr double question_guard_us = 1'000'000.0;

// A modal notice with one OK button, for news the researcher must not miss. It holds like a
// question with no safe answer: only a press on OK after question_guard_us closes it. No key
// (OK takes no keyboard focus) and no close request closes it, and when the system takes its window
// away (destroyed, unmapped or minimised) it comes back, with the parent's window if that was
// minimised. It stays clear of `keep_clear` (screen coordinates) where the screen leaves room, in
// the room above, below or beside it that shows the most of its text; the text wraps anywhere,
// scrolls inside the box and can be selected and copied (Ctrl+C copies all of it). When the
// main window is raised over it, it goes back on top.
void notice(QWidget* parent, const QString& text, const QRect& keep_clear = {});

// Tests replace the message box and the notice so nothing blocks; an empty function restores the
// real ones.
void set_message_box_handler(std::function<void(QWidget*, const QString&)> handler);

// A modal question; returns the index of the button chosen.
// The first button is the safe answer: the default, the only one with keyboard focus; Return,
// Space, Escape, a close request and the loss of the box's window to the system all choose it.
// The others answer only a press of the mouse: no key reaches them. Every press within
// question_guard_us of the box appearing is ignored. The box stays clear of `keep_clear` (screen
// coordinates) where the screen leaves room, and never puts one of its mouse-only buttons where
// the mouse-only button that answered the question before it was. It is sized, its text shown and
// kept on top as the notice's.
int ask(QWidget* parent, const QString& text, const QStringList& buttons, const QRect& keep_clear = {});

// Tests answer questions themselves; an empty function restores the real box.
void set_ask_handler(std::function<int(QWidget*, const QString&, const QStringList&)> handler);

}  // namespace platform
