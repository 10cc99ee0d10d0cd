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

// Tests replace the box so nothing blocks; an empty function restores the real one.
void set_message_box_handler(std::function<void(QWidget*, const QString&)> handler);

// How long a question ignores presses after it appears, on the platform clock.
inline constexpr double question_guard_us = 1'000'000.0;

// A modal question; returns the index of the button chosen.
// The first button is the safe answer: the default, the only one with keyboard focus; Return,
// Space, Escape, a close request and the loss of the box's window to the system all choose it.
// The others answer only a press of the mouse: no key reaches them. Every press within
// question_guard_us of the box appearing is ignored. The box stays clear of `keep_clear` (screen
// coordinates) where the screen leaves room, and never puts one of its mouse-only buttons where
// the mouse-only button that answered the question before it was.
int ask(QWidget* parent, const QString& text, const QStringList& buttons, const QRect& keep_clear = {});

// Tests answer questions themselves; an empty function restores the real box.
void set_ask_handler(std::function<int(QWidget*, const QString&, const QStringList&)> handler);

}  // namespace platform
