/*
 * Builds one trial's panel (the stimulus word, two options at x 0 and 500 and the feedback panel
 * between them) and handles a press on an option. A press disables both options and shows the
 * feedback panel. Only in a running task block with room in the log is the response scored, the
 * pressed side's mark set to a tick or cross, and start::process_click called.
 */
#include "screens/stim_disp.h"

#include "engine/trials.h"
#include "platform/label.h"
#include "screens/fb.h"
#include "screens/resp_but.h"
#include "shell/start.h"

stim_disp::stim_disp(QWidget* parent, const QString& name, int left, int top)
    : platform::container(parent, name, QRect(left, top, 900, 352))
{
    stimword_lbl = new platform::label(this, {"stimword_lbl", QRect(43, 11, 815, 100), QStringLiteral("RED"), 0xFF2600, platform::align::centre, true});
    fb1 = new fb(this, QStringLiteral("fb1"), 150, 174);
    for (int i = 0; i < 2; ++i) {
        auto* option = new ::resp_but(this, i, QRect(i == 0 ? 0 : 500, 226, 400, 100));
        // Each handler captures its own option, so a press reports which index was hit.
        option->mouse_down = [this, option](int x, int y) { resp_but_MouseDown(*option, x, y); };
        resp_but[static_cast<std::size_t>(i)] = option;
    }
    Event_Open();
}

void stim_disp::Event_Open()
{
    for (QWidget* w : {static_cast<QWidget*>(stimword_lbl), static_cast<QWidget*>(resp_but[0]), static_cast<QWidget*>(resp_but[1])}) {
        platform::set_font_size(w, 80);
        platform::set_bold(w, true);
    }
}

bool stim_disp::resp_but_MouseDown(::resp_but& pressed, int, int)
{
    const int index = pressed.index;
    // The worked example on the instructions page only shows a trial.
    if (parent_name() == QLatin1String("instruc"))
        return false;

    fb1->set_shown(true);
    // Both options stay disabled until refresh_trial enables them for the next trial.
    resp_but[0]->setEnabled(false);
    resp_but[1]->setEnabled(false);
    const QString code = response_code(index);
    fb_mark* mark = index == 0 ? fb1->left_fb : fb1->right_fb;

    start& w = start_();
    // Outside a task block, or with the log full, the press leaves the options disabled and the
    // panel shown, but nothing is scored and no mark is set.
    if (!w.is_task_block || !log_has_room(w))
        return false;

    const bool correct = score_response(w, code);
    mark->set_shown(true);
    mark->setText(correct ? QStringLiteral("\u2713") : QStringLiteral("\u2717"));
    mark->set_text_colour(correct ? 0x00FF00 : 0xFF0000);
    w.process_click();
    return false;
}
