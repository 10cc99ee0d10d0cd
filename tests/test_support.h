#pragma once

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/quit.h"
#include "platform/screen.h"
#include "shell/brenik_vantrel.h"
#include "shell/start.h"

#include <QStringList>
#include <QTest>
#include <functional>
#include <vector>

// Replaces the clock, the screen, the message box and quitting for one test,
// and gives it a fresh main window.
struct test_seams {
    double now_us = 1'000'000.0;
    platform::screen_geometry screen{0, 0, 1920, 1080};
    QStringList messages;
    std::vector<int> quits;
    QStringList questions;
    // Answers a question with a button's index; unanswered questions get their last button.
    std::function<int(const QString&, const QStringList&)> answer;

    test_seams()
    {
        platform::set_clock_source([this] { return now_us; });
        platform::set_main_screen_source([this] { return screen; });
        platform::set_message_box_handler([this](QWidget*, const QString& text) { messages << text; });
        platform::set_quit_handler([this](int code) { quits.push_back(code); });
        platform::set_ask_handler([this](QWidget*, const QString& text, const QStringList& buttons) {
            questions << text;
            return answer ? answer(text, buttons) : static_cast<int>(buttons.size()) - 1;
        });
    }
    ~test_seams()
    {
        fresh_window_next();
        platform::set_clock_source({});
        platform::set_main_screen_source({});
        platform::set_message_box_handler({});
        platform::set_quit_handler({});
        platform::set_ask_handler({});
    }
    test_seams(const test_seams&) = delete;
    test_seams& operator=(const test_seams&) = delete;

    // The next start_() makes a new window with a new run state.
    static void fresh_window_next() { delete &start_(); }
};

// main() for GUI tests: the application object must be a BrenikVantrel.
#define VANTREL_TEST_MAIN(TestClass)                 \
    int main(int argc, char** argv)                  \
    {                                                \
        BrenikVantrel app(argc, argv);               \
        TestClass tc;                                \
        QTEST_SET_MAIN_SOURCE_PATH                   \
        return QTest::qExec(&tc, argc, argv);        \
    }
