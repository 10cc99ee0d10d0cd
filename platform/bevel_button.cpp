#include "platform/bevel_button.h"

#include "platform/failure.h"
#include "platform/styling.h"

namespace platform {

bevel_button::bevel_button(QWidget* parent, const QString& name, const QRect& geometry, const QString& caption)
    : QPushButton(caption, parent)
{
    setObjectName(name);
    setGeometry(geometry);
    set_text_colour(this, 0x000000);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (action)
            guarded(action);
    });
}

}  // namespace platform
