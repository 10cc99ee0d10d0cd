#include "platform/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {
std::function<void(QWidget*, const QString&)>& handler()
{
    static std::function<void(QWidget*, const QString&)> h;
    return h;
}

std::function<int(QWidget*, const QString&, const QStringList&)>& ask_handler()
{
    static std::function<int(QWidget*, const QString&, const QStringList&)> h;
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

int ask(QWidget* parent, const QString& text, const QStringList& buttons)
{
    if (ask_handler())
        return ask_handler()(parent, text, buttons);
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, parent);
    QList<QPushButton*> pushed;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        pushed << box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
    if (!pushed.isEmpty()) {
        box.setDefaultButton(pushed.front());
        box.setEscapeButton(pushed.front());
    }
    box.exec();
    const qsizetype chosen = pushed.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? 0 : static_cast<int>(chosen);
}

void set_ask_handler(std::function<int(QWidget*, const QString&, const QStringList&)> h)
{
    ask_handler() = std::move(h);
}

}  // namespace platform
