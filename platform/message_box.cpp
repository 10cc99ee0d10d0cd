#include "platform/message_box.h"

#include "platform/clock.h"
#include "platform/screen.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <memory>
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
template <class Box>
class watched_box : public Box {
public:
    using Box::Box;

    bool taken_away() const { return taken_away_; }

protected:
    void showEvent(QShowEvent* e) override
    {
        Box::showEvent(e);
        if (QWindow* w = this->windowHandle())
            w->installEventFilter(this);
    }

    void changeEvent(QEvent* e) override
    {
        Box::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange && this->isMinimized())
            lost();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && watched == this->windowHandle() && this->isVisible()
            && !this->windowHandle()->isExposed())
            lost();
        return Box::eventFilter(watched, e);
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

// Where a box may go: a room of the screen, and the size the box takes in it.
struct placement {
    QRect room;
    QSize size;
    bool whole_text = false;
};

// A box that holds against the clicks and keys of a participant still answering when it appears:
// it stays clear of `keep_clear`, ignores every press for question_guard_us, and only a press
// reaches its mouse-only buttons. A question's first button is its safe answer, which keys, a
// close request and the loss of its window choose. A notice has none: only a press on its button
// ends it, and one the system takes away ends unanswered so that it can be shown again.
// Its text (paths of thousands of characters among it) wraps anywhere, scrolls inside the box and
// can be selected and copied; the box takes the room beside the answers that shows the most of it.
class guarded_box : public watched_box<QDialog> {
public:
    enum class safe { first_button, none };

    guarded_box(QWidget* parent, const QString& text, const QStringList& buttons, const QRect& keep_clear, safe s)
        : watched_box<QDialog>(parent), keep_clear_(keep_clear), safe_(s)
    {
        text_ = new QTextEdit(this);
        text_->setReadOnly(true);
        text_->setPlainText(text);
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Tab never reaches it: the keyboard's focus stays where the buttons put it.
        text_->setFocusPolicy(Qt::ClickFocus);
        text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text_->setFrameShape(QFrame::NoFrame);
        text_->viewport()->setAutoFillBackground(false);
        text_->setContextMenuPolicy(Qt::NoContextMenu);

        auto* row = new QHBoxLayout;
        row->addStretch();
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool is_safe = i == 0 && safe_ == safe::first_button;
            auto* b = new QPushButton(buttons[i], this);
            b->installEventFilter(this);
            b->setAutoDefault(false);
            if (is_safe) {
                b->setDefault(true);
            } else {
                // Mouse only: Tab never reaches it, and a '&' in its text gives it no key.
                b->setFocusPolicy(Qt::NoFocus);
                b->setShortcut(QKeySequence());
            }
            connect(b, &QPushButton::clicked, this, [this, i] {
                pressed_ = static_cast<int>(i);
                accept();
            });
            row->addWidget(b);
            buttons_ << b;
        }
        auto* column = new QVBoxLayout(this);
        column->addWidget(text_, 1);
        column->addLayout(row);
    }

    QString text() const { return text_->toPlainText(); }

    // The index of the button pressed, or -1 when none was.
    int pressed() const { return pressed_; }

    // Button `i` where the box put it.
    QRect placed(int i) const { return in_box(i).translated(geometry().topLeft()); }

protected:
    void showEvent(QShowEvent* e) override
    {
        watched_box<QDialog>::showEvent(e);
        place();
        shown_at_ = microseconds();
        // Whatever the system raises over the box, the main window first, hides the only thing
        // that can end the wait: the box goes back on top.
        if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr; w && w->windowHandle())
            w->windowHandle()->installEventFilter(this);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Ctrl+C copies the whole text (once the text is clicked into, what is selected in it). On
        // a notice no other key does anything.
        if (e->matches(QKeySequence::Copy)) {
            if (QClipboard* c = QGuiApplication::clipboard())
                c->setText(text());
            e->accept();
            return;
        }
        if (safe_ == safe::none) {
            e->accept();
            return;
        }
        watched_box<QDialog>::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override
    {
        if (safe_ == safe::none) {
            e->ignore();
            return;
        }
        watched_box<QDialog>::closeEvent(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            && buttons_.contains(watched) && !settled())
            return true;
        if (e->type() == QEvent::Expose && watched != windowHandle() && isVisible()) {
            // Queued: the covering window is still handling its own exposure.
            QMetaObject::invokeMethod(this, [this] {
                raise();
                if (!isActiveWindow())
                    activateWindow();
            }, Qt::QueuedConnection);
        }
        return watched_box<QDialog>::eventFilter(watched, e);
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

    // The box's height, frame included, without its text.
    int chrome_height(QMargins frame) const
    {
        const QMargins m = layout()->contentsMargins();
        return frame.top() + frame.bottom() + m.top() + m.bottom() + layout()->spacing()
               + buttons_.front()->sizeHint().height();
    }

    // The box's height, frame included, that shows all of its text at `width` (frame included).
    int height_for(int width, QMargins frame) const
    {
        const QMargins m = layout()->contentsMargins();
        const int text_width = width - frame.left() - frame.right() - m.left() - m.right();
        std::unique_ptr<QTextDocument> doc(text_->document()->clone());
        doc->setTextWidth(std::max(text_width, 1));
        // A pixel or two to spare: a scroll bar for a rounding would wrap the text anew.
        return chrome_height(frame) + static_cast<int>(std::ceil(doc->size().height())) + 2;
    }

    // The size the box takes in `room`: a message box's width, wider where that shows more of a
    // long text, and the height that shows all of it or as much of it as the room holds; none
    // where the room cannot show its buttons and three lines.
    placement fit(const QRect& room, QMargins frame) const
    {
        int row_width = 0;
        for (const QPushButton* b : buttons_)
            row_width += b->sizeHint().width() + layout()->spacing();
        const QMargins m = layout()->contentsMargins();
        const int least_width = row_width + m.left() + m.right() + frame.left() + frame.right();
        const int least_height = chrome_height(frame) + 3 * fontMetrics().lineSpacing();
        if (room.width() < least_width || room.height() < least_height)
            return {room, {}, false};
        int width = std::min(std::max(least_width, 500 + frame.left() + frame.right()), room.width());
        int height = height_for(width, frame);
        // Long paths: as wide as shows the whole text, up to the room's width.
        for (const int widest = std::min(room.width(), 1200); height > room.height() && width < widest;) {
            width = std::min(widest, width + 100);
            height = height_for(width, frame);
        }
        return {room, QSize(width, std::min(height, room.height())), height <= room.height()};
    }

    // In the room above keep_clear, else below it, else beside it: the first that shows the whole
    // text, else the one that shows the most of it. Centred across the room, then at its ends: the
    // first place that keeps the mouse-only buttons off the last press.
    void place()
    {
        const screen_geometry g = main_screen();
        const QRect screen(g.left, g.top, g.width, g.height);
        if (screen.isEmpty())
            return;
        const QWindow* w = windowHandle();
        const QMargins frame = w ? w->frameMargins() : QMargins();
        QList<QRect> rooms;
        if (keep_clear_.isEmpty() || !keep_clear_.intersects(screen)) {
            rooms << screen;
        } else {
            rooms << QRect(screen.left(), screen.top(), screen.width(), keep_clear_.top() - screen.top())
                  << QRect(QPoint(screen.left(), keep_clear_.bottom() + 1), screen.bottomRight())
                  << QRect(screen.topLeft(), QPoint(keep_clear_.left() - 1, screen.bottom()))
                  << QRect(QPoint(keep_clear_.right() + 1, screen.top()), screen.bottomRight());
        }
        QList<placement> fits;
        for (const QRect& r : rooms) {
            const placement p = fit(r, frame);
            if (!p.size.isEmpty())
                fits << p;
        }
        std::stable_sort(fits.begin(), fits.end(), [](const placement& a, const placement& b) {
            if (a.whole_text != b.whole_text)
                return a.whole_text;
            return !a.whole_text && qint64(a.size.width()) * a.size.height() > qint64(b.size.width()) * b.size.height();
        });
        // No room clear of keep_clear: half the screen, at its top or bottom edge.
        if (fits.isEmpty()) {
            placement p = fit(screen, frame);
            if (p.size.isEmpty())
                p.size = QSize(screen.width(), chrome_height(frame));
            p.size.setHeight(std::min(p.size.height(), std::max(screen.height() / 2, chrome_height(frame))));
            fits << p;
        }
        for (const placement& p : fits) {
            const QSize inner = p.size.shrunkBy(frame);
            setFixedSize(inner);
            if (QLayout* l = layout())
                l->activate();
            const int x = p.room.left() + (p.room.width() - p.size.width()) / 2;
            const int spare = p.room.height() - p.size.height();
            for (const int y : {p.room.top() + spare / 2, p.room.top(), p.room.top() + spare}) {
                if (avoids_last_press(QPoint(x, y) + QPoint(frame.left(), frame.top()))) {
                    move(x, y);
                    return;
                }
            }
        }
        const placement& p = fits.front();
        setFixedSize(p.size.shrunkBy(frame));
        move(p.room.left() + (p.room.width() - p.size.width()) / 2, p.room.top());
    }

    QRect keep_clear_;
    safe safe_;
    QTextEdit* text_ = nullptr;
    QList<QPushButton*> buttons_;
    int pressed_ = -1;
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
    watched_box<QMessageBox> box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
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
