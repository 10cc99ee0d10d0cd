/*
 * Named child widget placed at a given geometry that reports its parent widget's name.
 */
#include "platform/container.h"

namespace platform {

container::container(QWidget* parent, const QString& name, const QRect& geometry) : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
}

QString container::parent_name() const
{
    return parentWidget() ? parentWidget()->objectName() : QString();
}

}  // namespace platform
