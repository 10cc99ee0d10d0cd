#pragma once

#include <QWidget>

namespace platform {

// A composite control embedded in a window or another container.
class container : public QWidget {
public:
    container(QWidget* parent, const QString& name, const QRect& geometry);

    // Redraws the whole window as soon as the running handler returns (after a page change this
    // container usually lies on the page just hidden). Painting here, half-way through the
    // handler, would show controls the handler is still about to write.
    void redraw_now() { window()->update(); }

    // The name of the control this container is embedded in.
    QString parent_name() const;
};

}  // namespace platform
