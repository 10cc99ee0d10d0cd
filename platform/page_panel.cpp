#include "platform/page_panel.h"

#include <QApplication>

#include <stdexcept>

namespace platform {

page_panel::page_panel(QWidget* parent, const QString& name, const QRect& geometry, int pages) : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    for (int i = 0; i < pages; ++i) {
        auto* p = new QWidget(this);
        p->setObjectName(QStringLiteral("%1_page%2").arg(name).arg(i));
        p->setGeometry(0, 0, geometry.width(), geometry.height());
        p->setVisible(i == 0);
        pages_.push_back(p);
    }
}

void page_panel::set_value(int index)
{
    if (index < 0 || index >= page_count())
        throw std::out_of_range("page index out of range");
    value_ = index;
    // Hide first so two pages never show at once.
    for (int i = 0; i < page_count(); ++i)
        if (i != index)
            pages_[static_cast<std::size_t>(i)]->setVisible(false);
    pages_[static_cast<std::size_t>(index)]->setVisible(true);
    // A hidden control that keeps the keyboard focus still takes keys: a Space would press
    // the login's "OK" again in the middle of a block.
    QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused) && !focused->isVisible())
        focused->clearFocus();
}

}  // namespace platform
