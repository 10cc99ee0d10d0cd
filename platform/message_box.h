#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

// A modal message with one OK button.
void message_box(QWidget* parent, const QString& text);

// Tests replace the box so nothing blocks; an empty function restores the real one.
void set_message_box_handler(std::function<void(QWidget*, const QString&)> handler);

}  // namespace platform
