#pragma once

#include <QPushButton>
#include <functional>

namespace platform {

// Push button with a black caption and the system look.
class bevel_button : public QPushButton {
public:
    bevel_button(QWidget* parent, const QString& name, const QRect& geometry, const QString& caption);

    std::function<void()> action;

protected:
    // A caption wider than the button is drawn smaller instead of cut off; font() keeps
    // the designed size.
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform
