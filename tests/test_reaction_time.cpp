#include "test_support.h"
#include "test_files.h"

#include "engine/trials.h"
#include "platform/bevel_button.h"
#include "platform/label.h"
#include "platform/timer.h"
#include "screens/fb.h"
#include "screens/instruc_disp.h"
#include "screens/resp_but.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/login_container.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

const QString check_mark = QStringLiteral("\u2713");

// The main window at the first trial of the colour-word practice block.
struct block {
    test_seams seams;
    start& w = start_();
    task_disp& task = *w.task_disp1;
    stim_disp& live = *w.task_disp1->stim_disp1;

    explicit block(bool real_clock = false)
    {
        if (real_clock)
            platform::set_clock_source({});
        w.login_container1->textfield2->setText(QStringLiteral("P07"));
        QTest::mouseClick(w.login_container1->button1, Qt::LeftButton);
        QTest::mouseClick(w.instruc->Button1, Qt::LeftButton);
        QTest::mouseClick(task.Button2, Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            task.countd_tmr_Action(*task.countd_tmr);
    }

    void press_correct()
    {
        const int side = w.answer.at(std::size_t(w.counter)) == u"R1" ? 0 : 1;
        QTest::mousePress(live.resp_but[std::size_t(side)], Qt::LeftButton);
    }
    void feedback_end() { task.fb_tmr_Action(*task.fb_tmr); }
    void end_block()
    {
        while (w.taskcountdown > 0)
            task.task_countdown_Action(*task.task_countdown);
    }
};

// What the trial panel and the log show at the moment the clock is read.
struct onset_view {
    bool trial_shown = false;      // stimulus and both options of the new row, in their inks
    bool options_enabled = false;
    bool marks_hidden = false;
    bool left_mark_text_kept = false;  // left_fb is cleared after the onset
    bool log_unwritten = false;        // the log is written after the onset
};

}  // namespace

class test_reaction_time : public QObject {
    Q_OBJECT

    std::unique_ptr<scratch_working_dir> dir_;

private slots:
    void init()
    {
        dir_ = std::make_unique<scratch_working_dir>();
        QVERIFY(dir_->ok());
    }

    void cleanup() { dir_.reset(); }

    // The real clock counts whole microseconds, so differences of readings are exact.
    void real_clock_counts_whole_microseconds()
    {
        platform::set_clock_source({});
        double last = platform::microseconds();
        for (int i = 0; i < 2000; ++i) {
            const double now = platform::microseconds();
            QVERIFY2(now == std::floor(now), qPrintable(QString::number(now, 'f', 6)));
            QVERIFY(now >= last);
            last = now;
        }
    }

    // A practice block answered through the real clock: every RESP_RT in its file is whole
    // microseconds written as milliseconds, at most three decimals.
    void block_through_the_real_clock()
    {
        block b(true);
        for (int i = 0; i < 40; ++i) {
            b.press_correct();
            QCOMPARE(App().time2, std::floor(App().time2));
            QCOMPARE(App().time3, App().time2 / 1000.0);
            b.feedback_end();
        }
        QCOMPARE(b.w.trial, 40);
        b.end_block();
        QVERIFY2(b.seams.messages.isEmpty(), qPrintable(b.seams.messages.join(u'\n')));

        const QDir folder(QDir::current().filePath(QStringLiteral("data-STROOP")));
        const QStringList files = folder.entryList({QStringLiteral("PRACTICE-STROOP-P07-*.csv")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile f(folder.filePath(files.front()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 41);
        const QRegularExpression whole_us(QStringLiteral("^\\d+(\\.\\d{1,3})?$"));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString rt = lines[i].split(u',').at(13);
            QVERIFY2(whole_us.match(rt).hasMatch(), qPrintable(QStringLiteral("row %1: RESP_RT %2").arg(i).arg(rt)));
        }
    }

    // The onset is read once per trial, after everything the participant sees is written and
    // before the mark's text and the log; the response reads once more.
    void clock_read_at_onset()
    {
        block b;
        start& w = b.w;
        stim_disp& p = b.live;
        w.counter = 3;
        w.trial = 5;
        // The panel as a scored press leaves it, and a log entry not yet written.
        p.stimword_lbl->setText(QStringLiteral("old"));
        p.resp_but[0]->setText(QStringLiteral("old"));
        p.resp_but[1]->setText(QStringLiteral("old"));
        p.fb1->set_shown(true);
        p.fb1->left_fb->setText(check_mark);
        p.fb1->left_fb->set_shown(true);
        p.fb1->right_fb->set_shown(true);
        p.resp_but[0]->setEnabled(false);
        p.resp_but[1]->setEnabled(false);
        const QString unwritten = QStringLiteral("unwritten");
        w.data_displayedword.at(5) = unwritten;
        w.data_condition.at(5) = unwritten;

        const std::size_t r = 3;
        QList<onset_view> reads;
        double now = 7'000'000.0;
        platform::set_clock_source([&] {
            onset_view v;
            v.trial_shown = p.stimword_lbl->text() == w.stimword.at(r)
                            && p.stimword_lbl->text_colour() == ink_for_word(w.stimcolor.at(r)).colour
                            && p.resp_but[0]->text() == w.resp1word.at(r) && p.resp_but[1]->text() == w.resp2word.at(r)
                            && p.resp_but[0]->text_colour() == ink_for_word(w.resp1color.at(r)).colour
                            && p.resp_but[1]->text_colour() == ink_for_word(w.resp2color.at(r)).colour;
            v.options_enabled = p.resp_but[0]->isEnabled() && p.resp_but[1]->isEnabled();
            v.marks_hidden = !p.fb1->shown() && !p.fb1->left_fb->shown() && !p.fb1->right_fb->shown();
            v.left_mark_text_kept = p.fb1->left_fb->text() == check_mark;
            v.log_unwritten = w.data_displayedword.at(5) == unwritten && w.data_condition.at(5) == unwritten;
            reads << v;
            now += 1000.0;  // every reading is later than the last
            return now;
        });

        w.refresh_trial();
        QCOMPARE(reads.size(), 1);
        QVERIFY(reads[0].trial_shown);
        QVERIFY(reads[0].options_enabled);
        QVERIFY(reads[0].marks_hidden);
        QVERIFY(reads[0].left_mark_text_kept);
        QVERIFY(reads[0].log_unwritten);
        QCOMPARE(App().time1, 7'001'000.0);
        QCOMPARE(p.fb1->left_fb->text(), QString());
        QCOMPARE(w.data_displayedword.at(5), w.stimword.at(r));

        b.press_correct();
        QCOMPARE(reads.size(), 2);
        QCOMPARE(App().time2, 1000.0);
        QCOMPARE(App().time3, 1.0);
        QCOMPARE(w.data_trial_rt.at(5), 1.0);
    }
};

VANTREL_TEST_MAIN(test_reaction_time)
#include "test_reaction_time.moc"
