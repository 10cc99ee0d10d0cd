#include "platform/message_box.h"

#include <QMessageBox>

namespace platform {
namespace {
std::function<void(QWidget*, const QString&)>& handler()
{
    static std::function<void(QWidget*, const QString&)> h;
    return h;
}
}  // namespace

void message_box(QWidget* parent, const QString& text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.exec();
}

void set_message_box_handler(std::function<void(QWidget*, const QString&)> h)
{
    handler() = std::move(h);
}

}  // namespace platform
