// The platform timer on the real event loop: its modes, as the countdown, the block clock and the
// feedback time use them. Counts only; no assertion on how long anything took.
#include "platform/timer.h"

#include <QCoreApplication>
#include <QTest>
#include <thread>

class test_timer : public QObject {
    Q_OBJECT

private slots:
    void single_fires_once_and_is_off_in_its_action()
    {
        platform::timer t(nullptr, QStringLiteral("t"), 15);
        int fired = 0;
        int mode_seen = -1;
        t.action = [&](platform::timer& sender) {
            ++fired;
            mode_seen = sender.mode();
        };
        t.set_mode(platform::timer::single);
        QCOMPARE(t.mode(), int(platform::timer::single));
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 5000);
        QCOMPARE(mode_seen, int(platform::timer::off));
        QTest::qWait(100);
        QCOMPARE(fired, 1);
    }

    void multiple_fires_until_switched_off()
    {
        platform::timer t(nullptr, QStringLiteral("t"), 10);
        int fired = 0;
        t.action = [&](platform::timer& sender) {
            if (++fired == 4)
                sender.set_mode(platform::timer::off);
        };
        t.set_mode(platform::timer::multiple);
        QTRY_COMPARE_WITH_TIMEOUT(fired, 4, 5000);
        QCOMPARE(t.mode(), int(platform::timer::off));
        QTest::qWait(100);
        QCOMPARE(fired, 4);
    }

    void off_before_the_period_ends_never_fires_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("single") << int(platform::timer::single);
        QTest::newRow("multiple") << int(platform::timer::multiple);
    }

    // Even when the period has already run out while the loop was busy: the block end switches
    // the feedback timer off inside a handler, and its action must not come afterwards.
    void off_before_the_period_ends_never_fires()
    {
        QFETCH(int, mode);
        platform::timer t(nullptr, QStringLiteral("t"), 5);
        int fired = 0;
        t.action = [&](platform::timer&) { ++fired; };
        t.set_mode(mode);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the loop is busy meanwhile
        t.set_mode(platform::timer::off);
        QTest::qWait(100);
        QCOMPARE(fired, 0);
    }

    // Switching on again starts a fresh period: an expiry missed while busy is not carried over.
    void switching_on_again_drops_a_missed_expiry()
    {
        platform::timer t(nullptr, QStringLiteral("t"), 5);
        int fired = 0;
        t.action = [&](platform::timer&) { ++fired; };
        t.set_mode(platform::timer::single);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t.set_mode(platform::timer::single);
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 5000);
        QTest::qWait(100);
        QCOMPARE(fired, 1);
    }
};

QTEST_GUILESS_MAIN(test_timer)
#include "test_timer.moc"
