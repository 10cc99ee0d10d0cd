#include "platform/label.h"

#include "platform/failure.h"

#include <QAccessible>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>

#include <algorithm>

namespace platform {

label::label(QWidget* parent, const design& d) : QLabel(parent)
{
    setObjectName(d.name);
    setGeometry(d.geometry);
    setText(d.text);
    setTextFormat(Qt::PlainText);
    setWordWrap(d.multiline);
    set_text_colour(d.colour);
    set_alignment(d.alignment);
    setAutoFillBackground(d.opaque);
}

void label::set_text_colour(std::uint32_t c)
{
    platform::set_text_colour(this, c);
}

std::uint32_t label::text_colour() const
{
    return platform::text_colour(this);
}

Qt::Alignment label::qt_alignment(platform::align a) const
{
    const Qt::Alignment vertical = wordWrap() ? Qt::AlignTop : Qt::AlignVCenter;
    switch (a) {
    case platform::align::left: return Qt::AlignLeft | vertical;
    case platform::align::centre: return Qt::AlignHCenter | vertical;
    case platform::align::right: return Qt::AlignRight | vertical;
    }
    return Qt::AlignLeft | vertical;
}

void label::set_alignment(platform::align a)
{
    alignment_ = a;
    setAlignment(qt_alignment(a));
}

void label::mousePressEvent(QMouseEvent* event)
{
    if (!mouse_down) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPoint p = event->position().toPoint();
    guarded([&] { mouse_down(p.x(), p.y()); });
}


namespace {
// Qt's raster engine caches glyphs up to this pixel size and draws larger ones as paths.
constexpr int largest_cached_glyph = 64;
}  // namespace

bool label::drawn_as_layers() const
{
    return (cached_ || font_size(this) > largest_cached_glyph) && !fit_text_;
}

std::vector<label::layer_spec> label::layers(const QString& text, const QPalette& pal, Qt::Alignment alignment, bool enabled) const
{
    if (!drawn_as_layers() || text.isEmpty())
        return {};
    QStyle* const st = style();
    if (!enabled && st->styleHint(QStyle::SH_DitherDisabledText, nullptr, this))
        return {};  // a dither pattern over the painter's background: only QLabel draws that right

    // The same text, font, colour and alignment as QLabel draws with.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    const QRect box = contentsRect();
    const QColor colour = pal.color(enabled ? QPalette::Active : QPalette::Disabled, foregroundRole());
    QString key = QStringLiteral("vantrel-label|%1|%2|%3|%4|%5x%6|%7|%8|%9|%10")
                            .arg(text, font().key(), QString::number(colour.rgba(), 16), QString::number(flags))
                            .arg(box.width())
                            .arg(box.height())
                            .arg(devicePixelRatioF())
                            .arg(static_cast<int>(layoutDirection()))
                            .arg(st->name(), QString::number(pal.light().color().rgba(), 16));
    // Small glyphs are smoothed against what lies beneath them (on Windows differently over a
    // transparent layer than over an opaque one), so they are drawn on the label's own background.
    const bool on_background = font_size(this) <= largest_cached_glyph;
    if (on_background) {
        if (!autoFillBackground())
            return {};
        // One layer holds the whole state here, so an etched disabled text needs a key of its own.
        key += QStringLiteral("|on %1|%2").arg(QString::number(pal.color(backgroundRole()).rgba(), 16),
                                                enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    }
    if (enabled || on_background)
        return {{key, pal, on_background}};
    // Some styles draw disabled text twice (the Windows style etches it: light colour one pixel
    // down and right, then the text colour on top). One pixmap holding both blends the overlap
    // differently from drawing both onto the label, so each pass gets a layer of its own: first
    // whatever the style draws besides the text colour, then the text colour alone.
    QPalette beside = pal;
    beside.setBrush(foregroundRole(), Qt::transparent);
    QPalette text_only = pal;
    text_only.setBrush(QPalette::Light, Qt::transparent);
    return {{key + QStringLiteral("|beside"), beside}, {key + QStringLiteral("|text"), text_only}};
}

QPixmap label::layer(const layer_spec& spec, const QString& text, Qt::Alignment alignment, bool enabled) const
{
    if (const auto kept = kept_.constFind(spec.key); kept != kept_.cend())
        return *kept;
    if (const auto shown = shown_.constFind(spec.key); shown != shown_.cend())
        return *shown;
    QPixmap ink;
    if (QPixmapCache::find(spec.key, &ink))
        return ink;
    ink = draw_layer(spec, text, alignment, enabled);
    QPixmapCache::insert(spec.key, ink);
    return ink;
}

QPixmap label::draw_layer(const layer_spec& spec, const QString& text, Qt::Alignment alignment, bool enabled) const
{
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    const QSize box = contentsRect().size();
    const qreal ratio = devicePixelRatioF();
    QPixmap ink((QSizeF(box) * ratio).toSize());
    ink.setDevicePixelRatio(ratio);
    ink.fill(spec.on_background ? spec.palette.color(backgroundRole()) : QColor(Qt::transparent));
    QPainter p(&ink);
    p.setFont(font());
    style()->drawItemText(&p, QRect(QPoint(0, 0), box), flags, spec.palette, enabled, text, foregroundRole());
    p.end();
    return ink;
}

bool label::has_layer(const QString& key) const
{
    QPixmap found;
    return kept_.contains(key) || shown_.contains(key) || QPixmapCache::find(key, &found);
}

bool label::paint_cached()
{
    const auto specs = layers(text(), palette(), QLabel::alignment(), isEnabled());
    if (specs.empty())
        return false;
    QPainter painter(this);
    QHash<QString, QPixmap> shown;
    for (const layer_spec& spec : specs) {
        const QPixmap ink = layer(spec, text(), QLabel::alignment(), isEnabled());
        painter.drawPixmap(contentsRect().topLeft(), ink);
        shown.insert(spec.key, ink);
    }
    shown_ = std::move(shown);
    return true;
}

bool label::layers_ready() const
{
    const auto specs = layers(text(), palette(), QLabel::alignment(), isEnabled());
    return !specs.empty() && std::all_of(specs.begin(), specs.end(), [&](const layer_spec& s) { return has_layer(s.key); });
}

void label::prepare(const look& l)
{
    // The palette the label will have then: set_text_colour's colours, and the colour group
    // palette() reports for the state.
    QPalette pal = palette();
    const QColor colour = rgb(l.colour);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, role, colour);
    const Qt::Alignment alignment = qt_alignment(l.alignment);
    const QPalette designed = pal;
    for (const bool enabled : {true, false}) {
        if (!enabled && !l.disabled_too)
            break;
        if (!enabled)
            pal.setCurrentColorGroup(QPalette::Disabled);
        else if (!isEnabled())
            pal.setCurrentColorGroup(QPalette::Active);
        for (const layer_spec& spec : layers(l.text, pal, alignment, enabled)) {
            if (kept_.contains(spec.key))
                continue;
            QPixmap ink;
            if (!QPixmapCache::find(spec.key, &ink))
                ink = draw_layer(spec, l.text, alignment, enabled);
            kept_.insert(spec.key, ink);
        }
    }
    find_state_difference(l.text, designed, alignment);
}

namespace {
// The bounding box of the pixels in which two images of one size differ; empty when none do.
QRect differing_pixels(const QImage& a, const QImage& b)
{
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] == pb[x])
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
}  // namespace

QPalette::ColorGroup label::enabled_colour_group() const
{
    return !isVisible() || isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

QString label::states_key(const QString& text, QPalette pal, Qt::Alignment alignment) const
{
    const QPalette::ColorGroup enabled_group = enabled_colour_group();
    QString key;
    for (const bool enabled : {true, false}) {
        pal.setCurrentColorGroup(enabled ? enabled_group : QPalette::Disabled);
        const auto specs = layers(text, pal, alignment, enabled);
        if (specs.empty())
            return {};
        for (const layer_spec& spec : specs)
            key += spec.key + u'\n';
    }
    return key;
}

void label::find_state_difference(const QString& text, const QPalette& pal, Qt::Alignment alignment) const
{
    const QString key = states_key(text, pal, alignment);
    if (key.isEmpty() || differences_.contains(key))
        return;
    const qreal ratio = devicePixelRatioF();
    const QPalette::ColorGroup enabled_group = enabled_colour_group();
    QImage looks[2];
    for (const bool enabled : {true, false}) {
        QPalette state = pal;
        state.setCurrentColorGroup(enabled ? enabled_group : QPalette::Disabled);
        QImage& look = looks[enabled ? 0 : 1];
        look = QImage((QSizeF(contentsRect().size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter p(&look);
        // Only from layers prepared: a label never disabled has no disabled layers to compare.
        for (const layer_spec& spec : layers(text, state, alignment, enabled)) {
            const auto kept = kept_.constFind(spec.key);
            if (kept == kept_.cend())
                return;
            p.drawPixmap(QPointF(0, 0), *kept);
        }
    }
    const QRect device = differing_pixels(looks[0], looks[1]);
    // A pixel more on each side: at a fractional scaling Qt may round a logical edge either way.
    const QRect logical = device.isEmpty() ? QRect()
                                           : QRectF(device.x() / ratio, device.y() / ratio, device.width() / ratio,
                                                    device.height() / ratio).toAlignedRect().adjusted(-1, -1, 1, 1)
                                                 & QRect(QPoint(0, 0), contentsRect().size());
    differences_.insert(key, logical.translated(contentsRect().topLeft()));
}

void label::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::EnabledChange) {
        QLabel::changeEvent(event);
        return;
    }
    const auto found = differences_.constFind(states_key(text(), palette(), QLabel::alignment()));
    if (found == differences_.cend()) {
        QLabel::changeEvent(event);
        return;
    }
    // What QWidget does on this change, with the repaint cut to the pixels that change.
    update(*found);
#if QT_CONFIG(accessibility)
    QAccessible::State state;
    state.disabled = true;
    QAccessibleStateChangeEvent changed(this, state);
    QAccessible::updateAccessibility(&changed);
#endif
}

void label::paintEvent(QPaintEvent* event)
{
    if (paint_cached())
        return;
    if (!fit_text_ || !wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect box = contentsRect();
    const int flags = static_cast<int>(QLabel::alignment()) | Qt::TextWordWrap;
    QFont f = font();
    for (int size = font_size(this); size > 6; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).boundingRect(box, flags, text()).height() <= box.height())
            break;
    }
    QPainter painter(this);
    painter.setFont(f);
    painter.setPen(palette().color(QPalette::Active, foregroundRole()));
    painter.drawText(box, flags, text());
}

}  // namespace platform
