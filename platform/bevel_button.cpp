/*
 * Makes a named push button with a black caption whose click runs its action through guarded, and
 * shrinks the caption's font while painting until it fits.
 */
#include "platform/bevel_button.h"

#include "platform/failure.h"
#include "platform/styling.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace platform {

bevel_button::bevel_button(QWidget* parent, const QString& name, const QRect& geometry, const QString& caption)
    : QPushButton(caption, parent)
{
    setObjectName(name);
    setGeometry(geometry);
    set_text_colour(this, 0x000000);
    // Keeps the button from becoming the default button when it takes focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        // A button that is not on screen never acts, whatever kept its focus.
        if (action && isVisible())
            guarded(action);
    });
}

void bevel_button::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width()
                     - 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    QFont f = font();
    // From the designed pixel size, each pass tries one pixel smaller while the text is wider than
    // the content box minus both margins; the smallest size reached is 6.
    for (int size = font_size(this); size > 6 && QFontMetrics(f).horizontalAdvance(option.text) > room; --size)
        f.setPixelSize(size - 1);
    painter.setFont(f);
    option.fontMetrics = QFontMetrics(f);
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace platform
