#pragma once

#include "platform/styling.h"

#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <functional>
#include <vector>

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

    // Draws the label's text as a layer that later paints copy, at any size (large texts always are).
    // Small text is drawn on the label's background, which it must then fill (opaque).
    void set_cached(bool cached) { cached_ = cached; update(); }

    // A look the label will show later: the first paint of a text can load a font, look for a face
    // that has a glyph and rasterise new glyphs, costlier than any later paint. prepare() draws the
    // layers of a look off-screen and leaves the label as it is. The label keeps them until
    // forget_looks(): Qt's pixmap cache drops the least recently used layers once it is full, and
    // a block that shows its looks in turn would then find none of them.
    struct look {
        QString text;
        std::uint32_t colour = 0x000000;
        platform::align alignment = platform::align::left;
        bool disabled_too = false;  // the label is also shown disabled with this text
    };
    void prepare(const look& l);
    void forget_looks()
    {
        kept_.clear();
        differences_.clear();
    }
    // Whether a paint of the label as it is now would only copy layers drawn before.
    bool layers_ready() const;

    // Bound by the owner; gets the press position within the label.
    std::function<void(int x, int y)> mouse_down;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Enabling or disabling repaints only where the two looks differ, when prepare() has found it.
    void changeEvent(QEvent* event) override;

private:
    // Qt draws glyphs above 64 px as outlines on every paint; the stimulus, the options and the
    // countdown digit are drawn once per look and then copied.
    bool paint_cached();
    bool drawn_as_layers() const;
    Qt::Alignment qt_alignment(platform::align a) const;
    struct layer_spec {
        QString key;
        QPalette palette;
        bool on_background = false;  // opaque: the text drawn on the label's background
    };
    // The layers of a text in a palette, in the order they are drawn; none when QLabel must draw it.
    std::vector<layer_spec> layers(const QString& text, const QPalette& pal, Qt::Alignment alignment, bool enabled) const;
    QPixmap layer(const layer_spec& spec, const QString& text, Qt::Alignment alignment, bool enabled) const;
    // The colour group palette() reports for the label while it is enabled.
    QPalette::ColorGroup enabled_colour_group() const;
    // The key of a look's enabled and disabled layers together; empty when either is not drawn as layers.
    QString states_key(const QString& text, QPalette pal, Qt::Alignment alignment) const;
    // Compares a prepared look's enabled and disabled layers, when the label keeps both, and
    // remembers where they differ.
    void find_state_difference(const QString& text, const QPalette& pal, Qt::Alignment alignment) const;
    QPixmap draw_layer(const layer_spec& spec, const QString& text, Qt::Alignment alignment, bool enabled) const;
    bool has_layer(const QString& key) const;

    platform::align alignment_ = platform::align::left;
    bool fit_text_ = false;
    bool cached_ = false;
    QHash<QString, QPixmap> kept_;  // the prepared layers, by key
    // The layers of the look on screen: Qt's pixmap cache trims itself on a timer while nothing goes
    // into it, so a page left alone through a block would otherwise be drawn anew when it comes back.
    QHash<QString, QPixmap> shown_;
    // Where a kept look's enabled and disabled layers differ, in the label's coordinates, by
    // states_key(): found from the layers this label shows, which a later drawing of the same
    // look may smooth a shade differently.
    mutable QHash<QString, QRect> differences_;
};

}  // namespace platform
