#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace platform {

// A modal message with one OK button.
void message_box(QWidget* parent, const QString& text);

// Tests replace the box so nothing blocks; an empty function restores the real one.
void set_message_box_handler(std::function<void(QWidget*, const QString&)> handler);

// A modal question; returns the index of the button chosen. The first button is the default,
// and closing the box or pressing Escape chooses it too, so only a deliberate press picks another.
int ask(QWidget* parent, const QString& text, const QStringList& buttons);

// Tests answer questions themselves; an empty function restores the real box.
void set_ask_handler(std::function<int(QWidget*, const QString&, const QStringList&)> handler);

}  // namespace platform
