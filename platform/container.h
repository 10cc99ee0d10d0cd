#pragma once

#include <QWidget>

namespace platform {

// A composite control embedded in a window or another container.
class container : public QWidget {
public:
    container(QWidget* parent, const QString& name, const QRect& geometry);

    // Paints now instead of at the next pass of the event loop.
    void redraw_now() { repaint(); }

    // The name of the control this container is embedded in.
    QString parent_name() const;
};

}  // namespace platform
