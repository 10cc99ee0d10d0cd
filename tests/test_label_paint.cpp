// Large texts are drawn once and then copied; what reaches the screen must be exactly what Qt's
// own label draws, pixel for pixel, in every state the program uses.
#include "platform/label.h"
#include "platform/styling.h"
#include "shell/brenik_vantrel.h"

#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

class test_label_paint : public QObject {
    Q_OBJECT

private slots:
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

        // Every style this platform has: each draws disabled text its own way.
        for (const QString& style : QStyleFactory::keys()) {
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(style), name);
            };
            const QSize stim(815, 100), option(400, 100), clock(200, 220);
            const int left = int(platform::align::left), centre = int(platform::align::centre), right = int(platform::align::right);
            row("colour word") << "ROT" << 80 << 0x0000FFu << centre << true << true << stim << style;
            row("flanker arrows") << "\u1405\u1405\u140A\u1405\u1405" << 80 << 0x0000FFu << centre << true << true << stim << style;
            row("Simon arrow, left") << "\u140A" << 80 << 0xFFFFFFu << left << true << true << stim << style;
            row("Simon arrow, right") << "\u1405" << 80 << 0xFFFFFFu << right << true << true << stim << style;
            row("option, enabled") << "BLAU" << 80 << 0xFF0000u << centre << true << false << option << style;
            row("option, disabled") << "BLAU" << 80 << 0xFF0000u << centre << false << false << option << style;
            row("Simon option") << "RECHTS" << 80 << 0xFFFFFFu << centre << true << false << option << style;
            row("countdown digit") << "3" << 200 << 0xFFFFFFu << centre << true << false << clock << style;
            row("wider than its label") << "WWWWWWWWWW" << 80 << 0xFFFFFFu << centre << true << false << option << style;
            row("below the glyph cache's limit") << "\u2713" << 40 << 0x00FF00u << centre << true << true << QSize(100, 40) << style;
        }
    }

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
        const std::unique_ptr<QStyle> drawn_by(QStyleFactory::create(style));
        QVERIFY(drawn_by);

        QWidget parent;
        platform::set_background(&parent, 0x000000);
        parent.resize(box);
        platform::label ours(&parent, {"ours", QRect(QPoint(0, 0), box), text, colour, platform::align(alignment), opaque});
        QLabel plain(&parent);
        plain.setGeometry(QRect(QPoint(0, 0), box));
        plain.setTextFormat(Qt::PlainText);
        plain.setText(text);
        plain.setAutoFillBackground(opaque);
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
            const QImage a = ours.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage b = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(a.size(), b.size());
            int lit = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    QCOMPARE(a.pixel(x, y), b.pixel(x, y));
                    lit += (a.pixel(x, y) & 0xFFFFFF) != 0;
                }
            QVERIFY(lit > 50);
        }
    }
};

int main(int argc, char** argv)
{
    BrenikVantrel app(argc, argv);
    test_label_paint tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "test_label_paint.moc"
