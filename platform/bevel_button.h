#pragma once

#include <QPushButton>
#include <functional>

namespace platform {

// Push button with a black caption and the system look.
class bevel_button : public QPushButton {
public:
    bevel_button(QWidget* parent, const QString& name, const QRect& geometry, const QString& caption);

    std::function<void()> action;
};

}  // namespace platform
