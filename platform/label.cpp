#include "platform/label.h"

#include "platform/failure.h"

#include <QMouseEvent>
#include <QPainter>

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


void label::paintEvent(QPaintEvent* event)
{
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
