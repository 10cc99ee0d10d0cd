#include "platform/message_box.h"

#include "platform/clock.h"
#include "platform/screen.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <optional>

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

// Where the mouse-only button that answered the last question was, as placed; empty when the
// last question got its safe answer.
QRect& last_pressed()
{
    static QRect r;
    return r;
}

// A box over a minimised window, or a minimised window left behind a box, leaves the screen
// without the program on it.
void restore(QWidget* parent)
{
    QWidget* w = parent ? parent->window() : nullptr;
    if (w && w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

// A box that gives itself up, as if dismissed, when the system takes its window away (xkill,
// an unmap, a minimise): a modal wait for a box nobody can see would hold the program for good.
class watched_box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    bool taken_away() const { return taken_away_; }

protected:
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        if (QWindow* w = windowHandle())
            w->installEventFilter(this);
    }

    void changeEvent(QEvent* e) override
    {
        QMessageBox::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange && isMinimized())
            lost();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && watched == windowHandle() && isVisible() && !windowHandle()->isExposed())
            lost();
        return QMessageBox::eventFilter(watched, e);
    }

private:
    // Queued: the window system's event is still being delivered to the window.
    void lost()
    {
        taken_away_ = true;
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }

    bool taken_away_ = false;
};

// A box that holds against the clicks and keys of a participant still answering when it appears:
// it stays clear of `keep_clear`, ignores every press for question_guard_us, and only a press
// reaches its mouse-only buttons. A question's first button is its safe answer, which keys, a
// close request and the loss of its window choose. A notice has none: only a press on its button
// ends it, and one the system takes away ends unanswered so that it can be shown again.
class guarded_box : public watched_box {
public:
    enum class safe { first_button, none };

    guarded_box(QWidget* parent, const QString& text, const QStringList& buttons, const QRect& keep_clear, safe s)
        : watched_box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, parent), keep_clear_(keep_clear), safe_(s)
    {
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool is_safe = i == 0 && safe_ == safe::first_button;
            // Not an accept role for a mouse-only button: the box would make the first one its default.
            const QMessageBox::ButtonRole role = is_safe ? QMessageBox::AcceptRole
                                                 : safe_ == safe::none ? QMessageBox::ActionRole
                                                                       : QMessageBox::DestructiveRole;
            QPushButton* b = addButton(buttons[i], role);
            b->installEventFilter(this);
            if (!is_safe) {
                // Mouse only: Tab never reaches it, and a '&' in its text gives it no key.
                b->setFocusPolicy(Qt::NoFocus);
                b->setAutoDefault(false);
                b->setShortcut(QKeySequence());
            }
            buttons_ << b;
        }
        if (safe_ == safe::first_button && !buttons_.isEmpty()) {
            setDefaultButton(buttons_.front());
            setEscapeButton(buttons_.front());
        }
    }

    // The index of the button pressed, or -1 when none was.
    int pressed() const { return static_cast<int>(buttons_.indexOf(qobject_cast<QPushButton*>(clickedButton()))); }

    // Button `i` where the box put it.
    QRect placed(int i) const { return in_box(i).translated(pos()); }

protected:
    void showEvent(QShowEvent* e) override
    {
        watched_box::showEvent(e);
        place();
        shown_at_ = microseconds();
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // On a notice only Ctrl+C gets through: it copies the text where Qt offers that (Windows).
        if (safe_ == safe::none && !e->matches(QKeySequence::Copy)) {
            e->accept();
            return;
        }
        watched_box::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override
    {
        if (safe_ == safe::none) {
            e->ignore();
            return;
        }
        watched_box::closeEvent(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            && buttons_.contains(watched) && !settled())
            return true;
        return watched_box::eventFilter(watched, e);
    }

private:
    // A click already on its way when the box appeared has landed by now.
    bool settled() const { return shown_at_ && microseconds() - *shown_at_ >= question_guard_us; }

    bool mouse_only(int i) const { return i > 0 || safe_ == safe::none; }

    QRect in_box(int i) const { return QRect(buttons_[i]->mapTo(this, QPoint(0, 0)), buttons_[i]->size()); }

    bool avoids_last_press(QPoint at) const
    {
        const QRect& last = last_pressed();
        for (int i = 0; i < buttons_.size(); ++i) {
            if (mouse_only(i) && in_box(i).translated(at).intersects(last))
                return false;
        }
        return true;
    }

    // Centred across the screen, in the room above keep_clear, else below it, else at the screen's
    // top or bottom edge: the first such place that is clear of keep_clear and keeps the mouse-only
    // buttons off the last press, else the first that keeps them off it.
    void place()
    {
        if (QLayout* l = layout())
            l->activate();
        const screen_geometry g = main_screen();
        const QRect screen(g.left, g.top, g.width, g.height);
        if (screen.isEmpty())
            return;
        const int h = height();
        const int x = screen.left() + (screen.width() - width()) / 2;
        QList<QPoint> places;
        // The room from `top` to just before `bottom`: its middle first, then its two ends.
        const auto room = [&](int top, int bottom) {
            if (bottom - top >= h)
                places << QPoint(x, top + (bottom - top - h) / 2) << QPoint(x, top) << QPoint(x, bottom - h);
        };
        if (keep_clear_.isEmpty()) {
            room(screen.top(), screen.bottom() + 1);
        } else {
            room(screen.top(), keep_clear_.top());
            room(keep_clear_.bottom() + 1, screen.bottom() + 1);
        }
        places << QPoint(x, screen.top()) << QPoint(x, screen.bottom() + 1 - h) << QPoint(screen.left(), screen.top())
               << QPoint(screen.right() + 1 - width(), screen.top());
        const auto clear = [&](QPoint p) { return !QRect(p, size()).intersects(keep_clear_); };
        auto it = std::find_if(places.begin(), places.end(), [&](QPoint p) { return avoids_last_press(p) && clear(p); });
        if (it == places.end())
            it = std::find_if(places.begin(), places.end(), [&](QPoint p) { return avoids_last_press(p); });
        move(it != places.end() ? *it : places.front());
    }

    QRect keep_clear_;
    safe safe_;
    QList<QPushButton*> buttons_;
    std::optional<double> shown_at_;
};
}  // namespace

void message_box(QWidget* parent, const QString& text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    restore(parent);
    watched_box box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.exec();
    restore(parent);
}

void notice(QWidget* parent, const QString& text, const QRect& keep_clear)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    for (;;) {
        restore(parent);
        guarded_box box(parent, text, {QStringLiteral("OK")}, keep_clear, guarded_box::safe::none);
        box.exec();
        // Ended otherwise (the program is ending, the box was hidden): showing it again would not hold.
        if (box.pressed() == 0 || !box.taken_away())
            break;
    }
    restore(parent);
}

void set_message_box_handler(std::function<void(QWidget*, const QString&)> h)
{
    handler() = std::move(h);
}

int ask(QWidget* parent, const QString& text, const QStringList& buttons, const QRect& keep_clear)
{
    if (ask_handler())
        return ask_handler()(parent, text, buttons);
    restore(parent);
    guarded_box box(parent, text, buttons, keep_clear, guarded_box::safe::first_button);
    box.exec();
    const int chosen = std::max(box.pressed(), 0);
    last_pressed() = chosen > 0 ? box.placed(chosen) : QRect();
    restore(parent);
    return chosen;
}

void set_ask_handler(std::function<int(QWidget*, const QString&, const QStringList&)> h)
{
    ask_handler() = std::move(h);
}

}  // namespace platform
