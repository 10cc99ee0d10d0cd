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
    // The same text, font, colour and alignment as QLabel draws with.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), QLabel::alignment()));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    const QRect box = contentsRect();
    const QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("vantrel-label|%1|%2|%3|%4|%5x%6|%7|%8")
                            .arg(text(), font().key(), QString::number(colour.rgba(), 16), QString::number(flags))
                            .arg(box.width())
                            .arg(box.height())
                            .arg(ratio)
                            .arg(static_cast<int>(layoutDirection()));
    QPixmap ink;
    if (!QPixmapCache::find(key, &ink)) {
        ink = QPixmap((QSizeF(box.size()) * ratio).toSize());
        ink.setDevicePixelRatio(ratio);
        ink.fill(Qt::transparent);
        QPainter p(&ink);
        p.setFont(font());
        style()->drawItemText(&p, QRect(QPoint(0, 0), box.size()), flags, palette(), isEnabled(), text(), foregroundRole());
        p.end();
        QPixmapCache::insert(key, ink);
    }
    QPainter painter(this);
    painter.drawPixmap(box.topLeft(), ink);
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
