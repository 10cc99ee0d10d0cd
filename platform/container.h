#pragma once

#include <QWidget>

namespace platform {

// A composite control embedded in a window or another container.
class container : public QWidget {
public:
    container(QWidget* parent, const QString& name, const QRect& geometry);

    // Paints the window now instead of at the next pass of the event loop. The whole window:
    // after a page change this container usually lies on the page just hidden.
    void redraw_now() { window()->repaint(); }

    // The name of the control this container is embedded in.
    QString parent_name() const;
};

}  // namespace platform
