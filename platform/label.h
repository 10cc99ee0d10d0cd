#pragma once

#include "platform/styling.h"

#include <QLabel>
#include <functional>

namespace platform {

// A text label placed at a fixed position; opaque labels paint their parent's background.
class label : public QLabel {
public:
    struct design {
        QString name;
        QRect geometry;
        QString text;
        std::uint32_t colour = 0x000000;
        platform::align alignment = platform::align::left;
        bool opaque = false;
        bool multiline = false;
    };

    label(QWidget* parent, const design& d);

    void set_text_colour(std::uint32_t rgb_colour);
    std::uint32_t text_colour() const;
    void set_alignment(platform::align a);
    platform::align alignment() const { return alignment_; }

    // Multiline text that would overflow the label is drawn smaller instead of cut off;
    // font() keeps the designed size.
    void set_fit_text(bool fit) { fit_text_ = fit; update(); }

    // Bound by the owner; gets the press position within the label.
    std::function<void(int x, int y)> mouse_down;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Qt draws glyphs above 64 px as outlines on every paint; the stimulus, the options and the
    // countdown digit are drawn once per look and then copied.
    bool paint_cached();

    platform::align alignment_ = platform::align::left;
    bool fit_text_ = false;
};

}  // namespace platform
