// What reaches the screen after a handler is the state at its end: every control painted while
// a handler runs must, once it has returned, still be on screen with what it was painted with.
// A frame painted half-way (the live panel's placeholders, the last block's trial, the ended
// block's instructions) shows a control that is hidden or rewritten afterwards.
#include "task_flow.h"
#include "test_files.h"

#include "platform/failure.h"
#include "platform/page_panel.h"
#include "platform/styling.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>

namespace {

struct painted {
    QPointer<QWidget> widget;
    QString name;
    QString text;
    std::uint32_t colour;

    static painted of(QWidget* w)
    {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        return {w, w->objectName(), text, platform::text_colour(w)};
    }
};

// Records every paint of a control of `window`.
class paint_recorder : public QObject {
public:
    explicit paint_recorder(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~paint_recorder() override { qApp->removeEventFilter(this); }

    std::vector<painted> frames;

    // Paints that no longer match the screen: the control was hidden or rewritten after it.
    QStringList stale() const
    {
        QStringList out;
        for (const painted& p : frames) {
            if (!p.widget)
                continue;
            const painted now = painted::of(p.widget);
            if (!p.widget->isVisible())
                out << QStringLiteral("%1 \"%2\" painted, then hidden").arg(p.name, p.text);
            else if (now.text != p.text || now.colour != p.colour)
                out << QStringLiteral("%1 painted \"%2\" %3, then \"%4\" %5")
                           .arg(p.name, p.text, QString::number(p.colour, 16), now.text, QString::number(now.colour, 16));
        }
        return out;
    }
    bool painted_with(QWidget* w, const QString& text) const
    {
        return std::any_of(frames.begin(), frames.end(), [&](const painted& p) { return p.widget == w && p.text == text; });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w != window_ && window_->isAncestorOf(w))
                frames.push_back(painted::of(w));
        }
        return false;
    }

private:
    QWidget* window_;
};

// Where the window is painted, in its coordinates, and which of its controls are shown.
class region_recorder : public QObject {
public:
    explicit region_recorder(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~region_recorder() override { qApp->removeEventFilter(this); }

    QRegion painted;
    QStringList shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (w != window_ && !window_->isAncestorOf(w))
            return false;
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(window_, QPoint(0, 0)));
        else if (e->type() == QEvent::Show)
            shown << w->objectName();
        return false;
    }

private:
    QWidget* window_;
};

QRect on_window(const QWidget* w, const QRect& r)
{
    return r.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

QRect on_window(const QWidget* w)
{
    return on_window(w, w->rect());
}

// Where a control's enabled and disabled looks differ, in the window's coordinates (empty: nowhere).
QRect state_difference(QWidget* w)
{
    const bool enabled = w->isEnabled();
    const QImage now = w->grab().toImage();
    w->setEnabled(!enabled);
    const QImage other = w->grab().toImage();
    w->setEnabled(enabled);
    QRect differs;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if (now.pixel(x, y) != other.pixel(x, y))
                differs |= QRect(x, y, 1, 1);
    const qreal ratio = now.devicePixelRatio();
    const QRect logical = differs.isEmpty() ? QRect()
                                            : QRectF(differs.x() / ratio, differs.y() / ratio, differs.width() / ratio,
                                                     differs.height() / ratio).toAlignedRect();
    // With the pixel of margin the label adds for fractional scalings.
    return logical.isEmpty() ? QRect() : on_window(w, logical.adjusted(-1, -1, 1, 1) & w->rect());
}

struct look_of {
    QString text;
    std::uint32_t colour;
    int alignment;
    explicit look_of(const QLabel* l)
        : text(l->text()), colour(platform::text_colour(l)), alignment(int(l->alignment())) {}
    bool operator==(const look_of& o) const { return text == o.text && colour == o.colour && alignment == o.alignment; }
};

QString describe(const QRegion& r)
{
    QStringList out;
    for (const QRect& rect : r)
        out << QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    return out.join(QStringLiteral("; "));
}

// The whole window must be on the offscreen screen, or the paints outside it are never made.
void show_whole(start& w)
{
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(w.screen()->geometry().contains(QRect(0, 0, 1920, 1080)), "run with offscreen_1920x1080.json");
}

// A button acts on its release. Its pressed and released looks, painted by the button itself
// before it acts, are frames of the page it is on; recording starts when it acts.
void click(QAbstractButton* button, std::unique_ptr<paint_recorder>& record, QWidget* window)
{
    const QMetaObject::Connection c = QObject::connect(button, &QAbstractButton::released, [&] {
        record = std::make_unique<paint_recorder>(window);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QObject::disconnect(c);
}

}  // namespace

class test_painted_frames : public QObject {
    Q_OBJECT

    std::unique_ptr<scratch_working_dir> dir_;

private slots:
    void init()
    {
        dir_ = std::make_unique<scratch_working_dir>();
        QVERIFY(dir_->ok());
    }
    void cleanup() { dir_.reset(); }

    void page_changes_paint_their_end_state_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("login") << "login";
        QTest::newRow("first continue") << "first continue";
        QTest::newRow("continue after a block") << "continue after a block";
        QTest::newRow("block end") << "block end";
        QTest::newRow("back to the instructions") << "back";
        QTest::newRow("last block end") << "last block end";
    }

    // Each handler runs the way the program runs it: a click, or a timer action at the handler
    // boundary; the paints it causes must come before that boundary returns.
    void page_changes_paint_their_end_state()
    {
        QFETCH(QString, moment);

        flow f;
        start& w = f.w;
        show_whole(w);
        w.login_container1->textfield2->setText(QStringLiteral("P07"));
        auto record = std::make_unique<paint_recorder>(&w);
        QWidget* expected = nullptr;  // a control of the new page that must have been painted
        QString expected_text;

        if (moment == "login") {
            click(w.login_container1->button1, record, &w);
            expected = w.instruc->instructions_lbl;
        } else {
            f.login();
            if (moment == "first continue") {
                click(w.instruc->Button1, record, &w);
                expected = f.task.Button2;
            } else {
                f.start_block();
                f.press(f.correct_side());  // the block ends with a mark on screen
                f.feedback_end();
                f.press(1 - f.correct_side());
                if (moment == "last block end") {
                    w.whattask = 4;
                    w.is_prac = false;
                }
                f.ticks(29);
                if (moment != "continue after a block" && moment != "back")
                    record = std::make_unique<paint_recorder>(&w);
                platform::guarded([&] { f.tick_clock(); });
                if (moment == "continue after a block") {
                    click(w.instruc->Button1, record, &w);
                    expected = f.task.Button2;
                } else if (moment == "back") {
                    f.continue_to_task();
                    click(f.task.instr_but, record, &w);
                    expected = w.instruc->instructions_lbl;
                } else if (moment == "last block end") {
                    expected = w.Label1;
                } else {
                    expected = w.instruc->instructions_lbl;
                }
            }
        }
        expected_text = painted::of(expected).text;

        QVERIFY2(record->stale().isEmpty(), qPrintable(record->stale().join(u'\n')));
        // Without waiting for the event loop: the new page is on screen when the handler returns.
        QVERIFY2(record->painted_with(expected, expected_text), qPrintable(expected->objectName()));
        f.verify_no_failure_reported();
    }

    // The trial loop paints a new trial and a mark once, at their handler's end.
    void trials_and_marks_paint_their_end_state()
    {
        flow f;
        start& w = f.w;
        show_whole(w);
        f.login();
        f.continue_to_task();
        f.press_start();
        std::unique_ptr<paint_recorder> record;
        for (const QString shown : {"2", "1", ""}) {
            record = std::make_unique<paint_recorder>(&w);
            platform::guarded([&] { f.tick_countdown(); });
            QVERIFY2(record->stale().isEmpty(), qPrintable(record->stale().join(u'\n')));
            if (!shown.isEmpty())
                QVERIFY(record->painted_with(w.clock_disp, shown));
        }
        QVERIFY(record->painted_with(f.live.stimword_lbl, f.live.stimword_lbl->text()));

        for (int i = 0; i < 20; ++i) {
            record = std::make_unique<paint_recorder>(&w);
            f.press(i % 2);
            QVERIFY2(record->stale().isEmpty(), qPrintable(record->stale().join(u'\n')));
            QVERIFY(record->painted_with(f.mark(i % 2), f.mark(i % 2)->text()));
            const QString left_before = f.live.resp_but[0]->text();
            record = std::make_unique<paint_recorder>(&w);
            platform::guarded([&] { f.feedback_end(); });
            QVERIFY2(record->stale().isEmpty(), qPrintable(record->stale().join(u'\n')));
            if (f.live.resp_but[0]->text() != left_before)
                QVERIFY(record->painted_with(f.live.resp_but[0], f.live.resp_but[0]->text()));
        }
        QCOMPARE(w.trial, 20);
    }

    // A press paints the mark, the score and an option only where its disabled look differs;
    // the feedback strip around the mark and the rest of the options stay as they are. Showing
    // a widget during the press would make Qt ask the window system where the pointer is.
    void a_press_paints_only_what_changes()
    {
        flow f;
        start& w = f.w;
        show_whole(w);
        f.login();
        f.continue_to_task();
        f.press_start();
        for (int i = 0; i < 3; ++i)
            platform::guarded([&] { f.tick_countdown(); });
        for (int i = 0; i < 20; ++i) {
            const QByteArray where = "trial " + QByteArray::number(i);
            QRegion allowed = on_window(f.mark(i % 2)) | on_window(w.score_lbl);
            for (QWidget* option : f.live.resp_but)
                allowed |= state_difference(option);
            region_recorder record(&w);
            f.press(i % 2);
            QVERIFY2(record.shown.isEmpty(), qPrintable(where + ": shown " + record.shown.join(u' ')));
            QVERIFY2((QRegion(on_window(f.mark(i % 2))) - record.painted).isEmpty(), where.constData());
            const QRegion beyond = record.painted - allowed;
            QVERIFY2(beyond.isEmpty(), qPrintable(where + ": painted beyond the change: " + describe(beyond)));
            platform::guarded([&] { f.feedback_end(); });
        }
        f.verify_no_failure_reported();
    }

    // A trial's onset paints the controls whose look changed and the mark it hides; an option whose
    // text and ink stay is painted only where its enabled look differs, and the strip around the
    // marks not at all.
    void an_onset_paints_only_the_changed_controls()
    {
        flow f;
        start& w = f.w;
        show_whole(w);
        f.login();
        f.start_block();
        // Repeated looks, as the tables have them now and then.
        w.stimword.at(1) = w.stimword.at(0);
        w.stimcolor.at(1) = w.stimcolor.at(0);
        w.resp1word.at(1) = w.resp1word.at(0);
        w.resp1color.at(1) = w.resp1color.at(0);
        for (int i = 0; i < 16; ++i) {
            const QByteArray where = "trial " + QByteArray::number(i + 1);
            const int side = i % 2;
            f.press(side);
            std::vector<std::pair<QLabel*, look_of>> before;
            for (QLabel* l : {static_cast<QLabel*>(f.live.stimword_lbl), static_cast<QLabel*>(f.live.resp_but[0]),
                              static_cast<QLabel*>(f.live.resp_but[1])})
                before.emplace_back(l, look_of(l));
            QRegion differences;
            for (QWidget* option : f.live.resp_but)
                differences |= state_difference(option);
            region_recorder record(&w);
            platform::guarded([&] { f.feedback_end(); });
            QRegion allowed = on_window(f.mark(side));
            for (const auto& [label, look] : before)
                allowed |= look == look_of(label) ? differences & on_window(label) : QRegion(on_window(label));
            const QRegion beyond = record.painted - allowed;
            QVERIFY2(beyond.isEmpty(), qPrintable(where + ": painted beyond the change: " + describe(beyond)));
            QVERIFY2((QRegion(on_window(f.mark(side))) - record.painted).isEmpty(), where.constData());
        }
        f.verify_no_failure_reported();
    }

    // A hidden mark is drawn as the page beneath it, and a shown one as a label shows its text.
    void marks_look_as_shown_and_hidden_widgets()
    {
        flow f;
        start& w = f.w;
        show_whole(w);
        f.login();
        f.start_block();
        const QRect panel = on_window(&f.live);
        const QImage trial = w.grab(panel).toImage();
        for (fb_mark* mark : {f.mark(0), f.mark(1)})
            mark->setVisible(false);
        QCOMPARE(w.grab(panel).toImage(), trial);
        for (fb_mark* mark : {f.mark(0), f.mark(1)})
            mark->setVisible(true);

        f.press(1);
        const QImage marked = w.grab(panel).toImage();
        QVERIFY(marked != trial);
        // The same text and ink in a plain label of the mark's design.
        platform::label plain(&f.live, {"plain", f.mark(1)->geometry().translated(f.live.fb1->pos()), f.mark(1)->text(),
                                        f.mark(1)->text_colour(), platform::align::centre, true});
        plain.setFont(f.mark(1)->font());
        plain.set_cached(true);
        plain.show();
        f.mark(1)->setVisible(false);
        QCOMPARE(w.grab(panel).toImage(), marked);
        f.verify_no_failure_reported();
    }
};

VANTREL_TEST_MAIN(test_painted_frames)
#include "test_painted_frames.moc"
