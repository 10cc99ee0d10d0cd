#include "platform/label.h"

#include "platform/failure.h"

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

bool label::paint_cached()
{
    if (font_size(this) <= largest_cached_glyph || text().isEmpty() || fit_text_)
        return false;
    QStyle* const st = style();
    if (!isEnabled() && st->styleHint(QStyle::SH_DitherDisabledText, nullptr, this))
        return false;  // a dither pattern over the painter's background: only QLabel draws that right

    // The same text, font, colour and alignment as QLabel draws with.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), QLabel::alignment()));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    const QRect box = contentsRect();
    const QPalette& pal = palette();
    const QColor colour = pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("vantrel-label|%1|%2|%3|%4|%5x%6|%7|%8|%9|%10")
                            .arg(text(), font().key(), QString::number(colour.rgba(), 16), QString::number(flags))
                            .arg(box.width())
                            .arg(box.height())
                            .arg(ratio)
                            .arg(static_cast<int>(layoutDirection()))
                            .arg(st->name(), QString::number(pal.light().color().rgba(), 16));
    auto layer = [&](const QString& layer_key, const QPalette& layer_palette) {
        QPixmap ink;
        if (!QPixmapCache::find(layer_key, &ink)) {
            ink = QPixmap((QSizeF(box.size()) * ratio).toSize());
            ink.setDevicePixelRatio(ratio);
            ink.fill(Qt::transparent);
            QPainter p(&ink);
            p.setFont(font());
            st->drawItemText(&p, QRect(QPoint(0, 0), box.size()), flags, layer_palette, isEnabled(), text(),
                             foregroundRole());
            p.end();
            QPixmapCache::insert(layer_key, ink);
        }
        return ink;
    };

    QPainter painter(this);
    if (isEnabled()) {
        painter.drawPixmap(box.topLeft(), layer(key, pal));
        return true;
    }
    // Some styles draw disabled text twice (the Windows style etches it: light colour one pixel
    // down and right, then the text colour on top). One pixmap holding both blends the overlap
    // differently from drawing both onto the label, so each pass gets a layer of its own: first
    // whatever the style draws besides the text colour, then the text colour alone.
    QPalette beside = pal;
    beside.setBrush(foregroundRole(), Qt::transparent);
    QPalette text_only = pal;
    text_only.setBrush(QPalette::Light, Qt::transparent);
    painter.drawPixmap(box.topLeft(), layer(key + QStringLiteral("|beside"), beside));
    painter.drawPixmap(box.topLeft(), layer(key + QStringLiteral("|text"), text_only));
    return true;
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
