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

void label::set_alignment(platform::align a)
{
    alignment_ = a;
    const Qt::Alignment vertical = wordWrap() ? Qt::AlignTop : Qt::AlignVCenter;
    switch (a) {
    case platform::align::left: setAlignment(Qt::AlignLeft | vertical); break;
    case platform::align::centre: setAlignment(Qt::AlignHCenter | vertical); break;
    case platform::align::right: setAlignment(Qt::AlignRight | vertical); break;
    }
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

bool label::cacheable(bool enabled) const
{
    if (font_size(this) <= largest_cached_glyph || text().isEmpty() || fit_text_)
        return false;
    // A dither pattern over the painter's background: only QLabel draws that right.
    return enabled || !style()->styleHint(QStyle::SH_DitherDisabledText, nullptr, this);
}

int label::text_flags() const
{
    // The same text, font, colour and alignment as QLabel draws with.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), QLabel::alignment()));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    return flags;
}

QString label::look_key(bool enabled) const
{
    const QRect box = contentsRect();
    const QPalette& pal = palette();
    const QColor colour = pal.color(enabled ? QPalette::Active : QPalette::Disabled, foregroundRole());
    return QStringLiteral("vantrel-label|%1|%2|%3|%4|%5x%6|%7|%8|%9|%10")
        .arg(text(), font().key(), QString::number(colour.rgba(), 16), QString::number(text_flags()))
        .arg(box.width())
        .arg(box.height())
        .arg(devicePixelRatioF())
        .arg(static_cast<int>(layoutDirection()))
        .arg(style()->name(), QString::number(pal.light().color().rgba(), 16));
}

// Some styles draw disabled text twice (the Windows style etches it: light colour one pixel down
// and right, then the text colour on top). One pixmap holding both blends the overlap differently
// from drawing both onto the label, so each pass gets a layer of its own: first whatever the style
// draws besides the text colour, then the text colour alone.
QStringList label::layer_keys(bool enabled) const
{
    const QString key = look_key(enabled);
    if (enabled)
        return {key};
    return {key + QStringLiteral("|beside"), key + QStringLiteral("|text")};
}

QPixmap label::layer(const QString& key, bool enabled, int index) const
{
    QPixmap ink;
    if (QPixmapCache::find(key, &ink))
        return ink;
    QPalette pal = palette();
    if (!enabled) {
        if (index == 0)
            pal.setBrush(foregroundRole(), Qt::transparent);
        else
            pal.setBrush(QPalette::Light, Qt::transparent);
    }
    const QRect box = contentsRect();
    const qreal ratio = devicePixelRatioF();
    ink = QPixmap((QSizeF(box.size()) * ratio).toSize());
    ink.setDevicePixelRatio(ratio);
    ink.fill(Qt::transparent);
    QPainter p(&ink);
    p.setFont(font());
    style()->drawItemText(&p, QRect(QPoint(0, 0), box.size()), text_flags(), pal, enabled, text(), foregroundRole());
    p.end();
    QPixmapCache::insert(key, ink);
    return ink;
}

bool label::paint_cached()
{
    if (!cacheable(isEnabled()))
        return false;
    QPainter painter(this);
    const QStringList keys = layer_keys(isEnabled());
    for (int i = 0; i < keys.size(); ++i)
        painter.drawPixmap(contentsRect().topLeft(), layer(keys[i], isEnabled(), i));
    return true;
}

bool label::looks_alike_enabled_and_disabled() const
{
    if (!cacheable(true) || !cacheable(false))
        return false;
    // Judged by the pixels of both looks once both have been painted (and so are in the cache):
    // whether a style draws disabled text differently is not told by its hints (Fusion ignores
    // its own etching hint).
    QList<QPixmap> layers;
    QString both;
    for (const QString& key : layer_keys(true) + layer_keys(false)) {
        QPixmap ink;
        if (!QPixmapCache::find(key, &ink))
            return false;
        layers << ink;
        both += QString::number(ink.cacheKey()) + u' ';
    }
    static QHash<QString, bool> known;
    if (const auto it = known.constFind(both); it != known.constEnd())
        return it.value();
    QImage disabled(layers[0].size(), QImage::Format_ARGB32_Premultiplied);
    disabled.fill(Qt::transparent);
    QPainter p(&disabled);
    p.drawPixmap(0, 0, layers[1]);
    p.drawPixmap(0, 0, layers[2]);
    p.end();
    const bool alike = layers[0].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == disabled;
    known.insert(both, alike);
    return alike;
}

void label::changeEvent(QEvent* event)
{
    // The options are disabled on every press. QWidget repaints them even when that draws the
    // same pixels, and the repaint goes to the X server with the feedback mark. Enabling them
    // again comes with the next trial's paint and stays.
    const bool background_alike = !autoFillBackground()
        || palette().brush(QPalette::Active, backgroundRole()) == palette().brush(QPalette::Disabled, backgroundRole());
    if (event->type() == QEvent::EnabledChange && !isEnabled() && background_alike && looks_alike_enabled_and_disabled()) {
#if QT_CONFIG(accessibility)
        QAccessible::State s;
        s.disabled = true;
        QAccessibleStateChangeEvent changed(this, s);
        QAccessible::updateAccessibility(&changed);
#endif
        return;
    }
    QLabel::changeEvent(event);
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
