// Large texts are drawn once and then copied; what reaches the screen must be exactly what Qt's
// own label draws, pixel for pixel, in every state the program uses.
#include "platform/label.h"
#include "platform/styling.h"
#include "shell/brenik_vantrel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmapCache>
#include <QScreen>
#include <QLabel>
#include <QStyle>
#include <QWindow>
#include <QStyleFactory>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

// Each test builds a platform::label and a QLabel set up the same way, or a label alone, then
// compares grabbed images pixel by pixel.
class test_label_paint : public QObject {
    Q_OBJECT

private slots:
    // One row per case and per style from QStyleFactory::keys(), so the number of rows grows with
    // the styles available on the machine; rows are named "style: case".
    void same_pixels_as_a_plain_label_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("alignment");  // platform::align
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("cached");  // a small text drawn as a layer, as the marks are

        // Every style this platform has: each draws disabled text its own way.
        for (const QString& style : QStyleFactory::keys()) {
            // Returns the new row so the values can be streamed onto it in the order of the
            // addColumn calls above; a wrong order or type fails at QFETCH.
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(style), name);
            };
            // Three boxes reused by the rows: a wide 815 by 100, a 400 by 100 and a tall 200 by
            // 220.
            const QSize stim(815, 100), option(400, 100), clock(200, 220);
            // Stored as int because the alignment column is an int; the test casts it back to
            // platform::align.
            const int left = int(platform::align::left), centre = int(platform::align::centre), right = int(platform::align::right);
            row("colour word") << "ROT" << 80 << 0x0000FFu << centre << true << true << stim << style << false;
            row("flanker arrows") << "\u1405\u1405\u140A\u1405\u1405" << 80 << 0x0000FFu << centre << true << true << stim << style << false;
            row("Simon arrow, left") << "\u140A" << 80 << 0xFFFFFFu << left << true << true << stim << style << false;
            row("Simon arrow, right") << "\u1405" << 80 << 0xFFFFFFu << right << true << true << stim << style << false;
            row("option, enabled") << "BLAU" << 80 << 0xFF0000u << centre << true << false << option << style << false;
            row("option, disabled") << "BLAU" << 80 << 0xFF0000u << centre << false << false << option << style << false;
            row("Simon option") << "RECHTS" << 80 << 0xFFFFFFu << centre << true << false << option << style << false;
            row("countdown digit") << "3" << 200 << 0xFFFFFFu << centre << true << false << clock << style << false;
            // Wider than its 400-pixel box, as the row name says, so both labels must clip the
            // overflow identically.
            row("wider than its label") << "WWWWWWWWWW" << 80 << 0xFFFFFFu << centre << true << false << option << style << false;
            // Same text, size and box as the next row but with cached false, so the pair separates
            // the layer path from direct drawing.
            row("below the glyph cache's limit") << "\u2713" << 40 << 0x00FF00u << centre << true << true << QSize(100, 40) << style << false;
            row("mark, drawn as a layer") << "\u2713" << 40 << 0x00FF00u << centre << true << true << QSize(100, 40) << style << true;
            row("cross, drawn as a layer") << "\u2717" << 40 << 0xFF0000u << centre << true << true << QSize(100, 40) << style << true;
            // After the enabled row: the same text and colours must not reuse its layer.
            row("mark, disabled, drawn as a layer") << "\u2713" << 40 << 0x00FF00u << centre << false << true << QSize(100, 40) << style << true;
        }
    }

    // Only the drawing path differs between ours and plain: text, geometry, background fill,
    // alignment, colour, font, style and enabled state are set the same on both.
    void same_pixels_as_a_plain_label()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(uint, colour);
        QFETCH(int, alignment);
        QFETCH(bool, enabled);
        QFETCH(bool, opaque);
        QFETCH(QSize, box);
        QFETCH(QString, style);
        QFETCH(bool, cached);
        // The style is owned here, not by the widgets, and is declared before them so it is
        // destroyed after them.
        const std::unique_ptr<QStyle> drawn_by(QStyleFactory::create(style));
        QVERIFY(drawn_by);

        QWidget parent;
        platform::set_background(&parent, 0x000000);
        parent.resize(box);
        // Both labels start at the parent's origin and fill it, so they cover the same black area.
        platform::label ours(&parent, {"ours", QRect(QPoint(0, 0), box), text, colour, platform::align(alignment), opaque});
        ours.set_cached(cached);
        QLabel plain(&parent);
        plain.setGeometry(QRect(QPoint(0, 0), box));
        plain.setTextFormat(Qt::PlainText);
        plain.setText(text);
        plain.setAutoFillBackground(opaque);
        // Qualified call to the QLabel base, so plain gets the Qt alignment flags that ours ended
        // up with from platform::align.
        plain.setAlignment(ours.QLabel::alignment());
        for (QWidget* w : {static_cast<QWidget*>(&ours), static_cast<QWidget*>(&plain)}) {
            platform::set_text_colour(w, colour);
            platform::set_font_size(w, size);
            platform::set_bold(w, true);
            w->setStyle(drawn_by.get());
            w->setEnabled(enabled);
        }

        // Twice: the second paint is the copy.
        for (int pass = 0; pass < 2; ++pass) {
            // Both grabs go to RGB32 so that a difference in image format or alpha cannot fail the
            // comparison on its own.
            const QImage a = ours.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage b = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The sizes must match before the loop reads b at a's coordinates.
            QCOMPARE(a.size(), b.size());
            int lit = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    // QCOMPARE stops the row at the first differing pixel and reports both values.
                    QCOMPARE(a.pixel(x, y), b.pixel(x, y));
                    // Masks off the alpha byte; any non-black pixel counts as drawn text, because
                    // the parent's background is black.
                    lit += (a.pixel(x, y) & 0xFFFFFF) != 0;
                }
            // Guards against both labels drawing nothing, which would match trivially: 50 or fewer
            // lit pixels fails the row.
            QVERIFY(lit > 50);
        }
    }

    // A page comes back after a block with its looks as it left them, whatever Qt's pixmap cache
    // dropped meanwhile: nothing is drawn anew when it is shown again.
    void the_look_on_screen_survives_the_cache()
    {
        QWidget parent;
        platform::set_background(&parent, 0x000000);
        parent.resize(400, 100);
        platform::label ours(&parent, {"ours", QRect(0, 0, 400, 100), QStringLiteral("BLAU"), 0x0000FF, platform::align::centre});
        platform::set_font_size(&ours, 80);
        platform::set_bold(&ours, true);
        // This first grab paints the label; after it, layers_ready must already hold.
        const QImage before = ours.grab().toImage();
        QVERIFY(ours.layers_ready());
        // Emptying Qt's pixmap cache must neither unready the layers nor change the next grab.
        QPixmapCache::clear();
        QVERIFY(ours.layers_ready());
        // Compared without conversion, as both images come from the same widget.
        QCOMPARE(ours.grab().toImage(), before);
    }

    // A label shows one look, then another that differs from it in one thing only, both prepared
    // ahead (the second while the label still shows the first): each must be drawn as its own.
    void a_look_differing_in_one_thing_data()
    {
        // Six changes per style; each row names the one property in which the second look differs.
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("change");
        for (const QString& style : QStyleFactory::keys())
            for (const char* change : {"text", "colour", "alignment", "size", "scaling", "enabled"})
                QTest::addRow("%s: %s", qPrintable(style), change) << style << QString::fromLatin1(change);
    }

    void a_look_differing_in_one_thing()
    {
        QFETCH(QString, style);
        QFETCH(QString, change);
        const std::unique_ptr<QStyle> drawn_by(QStyleFactory::create(style));
        QVERIFY(drawn_by);
        if (change == u"scaling") {
            // Only the offscreen platform takes a second screen from its configuration file.
            if (QGuiApplication::platformName() != u"offscreen")
                QSKIP("one screen: a second screen at twice the pixels needs the offscreen platform");
            // The configuration must give exactly two screens; the scaling lambda below finds them
            // by the names "plain" and "double".
            QCOMPARE(QGuiApplication::screens().size(), 2);  // the second at twice the pixels
        }

        QWidget parent;
        platform::set_background(&parent, 0x000000);
        parent.resize(600, 100);
        // The first look; the label is created showing it, and prepare receives it later.
        const platform::label::look first{QStringLiteral("BLAU"), 0xFF0000, platform::align::centre, true};
        platform::label ours(&parent, {"ours", QRect(0, 0, 400, 100), first.text, first.colour, first.alignment});
        platform::set_font_size(&ours, 80);
        platform::set_bold(&ours, true);
        ours.setStyle(drawn_by.get());

        // A copy, so for the size, scaling and enabled changes both look values stay equal and
        // only the widget's state differs.
        platform::label::look second = first;
        // Called with true for the second state and false for the first; the lambdas capture by
        // reference, so they see second as changed below.
        std::function<void(bool)> show_second;
        if (change == u"text") {
            second.text = QStringLiteral("ROT");
            show_second = [&](bool on) { ours.setText(on ? second.text : first.text); };
        } else if (change == u"colour") {
            second.colour = 0x0000FF;
            show_second = [&](bool on) { ours.set_text_colour(on ? second.colour : first.colour); };
        } else if (change == u"alignment") {
            second.alignment = platform::align::right;
            show_second = [&](bool on) { ours.set_alignment(on ? second.alignment : first.alignment); };
        } else if (change == u"size") {
            show_second = [&](bool on) { ours.resize(on ? 600 : 400, 100); };
        } else if (change == u"scaling") {
            // Moves the parent's window to the screen named for the state, which needs the window
            // to exist: hence parent.show() before the first call.
            show_second = [&](bool on) {
                for (QScreen* screen : QGuiApplication::screens())
                    if (screen->name() == (on ? u"double" : u"plain"))
                        parent.windowHandle()->setScreen(screen);
            };
        } else {
            // The second state is the disabled label.
            show_second = [&](bool on) { ours.setEnabled(!on); };
        }
        parent.show();
        show_second(false);
        // The ratio on the first screen, kept to check the doubling when scaling.
        const qreal first_ratio = ours.devicePixelRatioF();
        ours.prepare(first);
        // Size and scaling are widget state, not fields of the look, so the second look is
        // prepared while the label is in that state and then switched back, leaving the first on
        // show as in the other cases.
        if (change == u"size" || change == u"scaling") {
            show_second(true);
            ours.prepare(second);
            show_second(false);
        } else {
            ours.prepare(second);
        }
        // From here on the layers cannot come from Qt's pixmap cache.
        QPixmapCache::clear();

        // The second look first, then back to the first, each checked without a new prepare.
        for (const bool on : {true, false}) {
            show_second(on);
            if (change == u"scaling")
                QCOMPARE(ours.devicePixelRatioF(), on ? 2 * first_ratio : first_ratio);
            // Both looks must already be prepared when shown; the message names the one that was
            // not.
            QVERIFY2(ours.layers_ready(), on ? "second" : "first");
            // A new plain label each pass, copying the current geometry, text, alignment, font,
            // palette, style and enabled state of ours.
            QLabel plain(&parent);
            plain.setGeometry(ours.geometry());
            plain.setTextFormat(Qt::PlainText);
            plain.setText(ours.text());
            plain.setAlignment(ours.QLabel::alignment());
            plain.setFont(ours.font());
            plain.setPalette(ours.palette());
            plain.setStyle(drawn_by.get());
            plain.setEnabled(ours.isEnabled());
            const QImage a = ours.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage b = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // At 100 % Qt smooths the edges of a text a few levels differently depending on what
            // it drew before (hinting), whoever draws it; a wrong look differs by far more.
            int differing = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    // A pixel counts only if some channel differs by more than 8 of 255, the
                    // hinting tolerance described above.
                    differing += std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8
                                 || std::abs(qBlue(p) - qBlue(q)) > 8;
                }
            QVERIFY2(a.size() == b.size() && differing == 0, qPrintable(QStringLiteral("%1 look: %2 pixels differ").arg(on ? "second" : "first").arg(differing)));
        }
    }
};

int main(int argc, char** argv)
{
    BrenikVantrel app(argc, argv);
    test_label_paint tc;
    // qExec runs the private slots of tc with the given arguments and returns non-zero if any test
    // failed.
    return QTest::qExec(&tc, argc, argv);
}
#include "test_label_paint.moc"
