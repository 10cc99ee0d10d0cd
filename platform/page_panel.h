#pragma once

#include <QWidget>
#include <vector>

namespace platform {

// Pages of controls at fixed positions; exactly one page shows at a time.
class page_panel : public QWidget {
public:
    page_panel(QWidget* parent, const QString& name, const QRect& geometry, int pages);

    // The parent for the controls of page `index`; same coordinates as the panel.
    QWidget* page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    int page_count() const { return static_cast<int>(pages_.size()); }

    void set_value(int index);
    int value() const { return value_; }

private:
    std::vector<QWidget*> pages_;
    int value_ = 0;
};

}  // namespace platform
