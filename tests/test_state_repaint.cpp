// Disabling or enabling an option repaints only where its two looks differ: what is on screen
// afterwards must be what a whole repaint gives, pixel for pixel, in every style and at the
// scaling the test runs at.
#include "platform/label.h"
#include "platform/styling.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>

namespace {

// The label's paints, in its own coordinates.
class paints : public QObject {
public:
    explicit paints(QWidget* w) : w_(w) { w->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }

private:
    QWidget* w_;
};

// What the window's backing store holds: what was flushed to the screen.
QImage on_screen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

void paint_now()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

}  // namespace

class test_state_repaint : public QObject {
    Q_OBJECT

private slots:
    void only_the_difference_is_repainted_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("colour");
        for (const QString& style : QStyleFactory::keys()) {
            QTest::addRow("%s: colour word", qPrintable(style)) << style << QStringLiteral("BLAU") << 0xFF0000u;
            QTest::addRow("%s: Simon option", qPrintable(style)) << style << QStringLiteral("RECHTS") << 0xFFFFFFu;
            QTest::addRow("%s: arrows", qPrintable(style)) << style << QStringLiteral("\u1405\u1405\u140A\u1405\u1405") << 0x0000FFu;
        }
    }

    void only_the_difference_is_repainted()
    {
        QFETCH(QString, style);
        QFETCH(QString, text);
        QFETCH(uint, colour);

        std::unique_ptr<QStyle> s(QStyleFactory::create(style));
        QWidget window;
        window.setStyle(s.get());
        window.setGeometry(0, 0, 420, 120);
        platform::set_background(&window, 0x000000);
        platform::label option(&window, {"resp_but", QRect(10, 10, 400, 100), text, colour, platform::align::centre, false});
        option.setStyle(s.get());
        platform::set_font_size(&option, 80);
        platform::set_bold(&option, true);
        option.prepare({text, colour, platform::align::centre, true});
        // Active, as the program's full-screen window is: the looks were prepared in the active colours.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(20);

        for (const bool enabled : {false, true, false}) {
            QRegion repainted;
            {
                paints recorded(&option);
                option.setEnabled(enabled);
                paint_now();
                repainted = recorded.region;
            }
            // Where the looks differ at all, they differ in the text's glyphs, not the whole option;
            // a dithered disabled text is drawn by Qt's own label, which repaints it whole.
            if (!s->styleHint(QStyle::SH_DitherDisabledText, nullptr, &option))
                QVERIFY2(!(QRegion(option.rect()) - repainted).isEmpty(),
                         enabled ? "enabled: whole option repainted" : "disabled: whole option repainted");
            const QImage partly = on_screen(window);
            window.repaint();
            QCOMPARE(on_screen(window), partly);
        }
    }
};

QTEST_MAIN(test_state_repaint)
#include "test_state_repaint.moc"
