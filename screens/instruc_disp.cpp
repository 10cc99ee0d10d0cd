/*
 * Builds the instructions page: a continue button, a worked-example trial panel with three
 * captions, and an instruction text that is shrunk to fit, then styles them. The continue button
 * switches the page panel to the task page and readies that page for a start press. It shows the
 * start and back buttons, hides the live trial panel and resets the score to 0.
 */
#include "screens/instruc_disp.h"

#include "platform/bevel_button.h"
#include "platform/label.h"
#include "platform/page_panel.h"
#include "screens/instr_lbl.h"
#include "screens/stim_disp.h"
#include "screens/task_disp.h"
#include "shell/start.h"

instruc_disp::instruc_disp(QWidget* parent, const QString& name, int left, int top)
    : platform::container(parent, name, QRect(left, top, 984, 706))
{
    Button1 = new platform::bevel_button(this, QStringLiteral("Button1"), QRect(342, 636, 300, 50), QStringLiteral("I Understand"));
    Button1->action = [this] { Button1_Action(); };
    Button1->setFocusPolicy(Qt::NoFocus);  // the pages are operated with the mouse only
    // The example is a full trial panel, but stim_disp refuses its option presses because this
    // container is named instruc in start.
    stim_disp1 = new stim_disp(this, QStringLiteral("stim_disp1"), 42, 272);
    // The captions lie on the example panel: panel coordinates are container coordinates minus (42, 272).
    instr_lbl[0] = new ::instr_lbl(stim_disp1, 0, QRect(300, 0, 300, 20));
    // Captions are placed by index, not by creation order: index 2 sits under the right option at
    // panel x 580, index 1 under the left one at x 20.
    instr_lbl[2] = new ::instr_lbl(stim_disp1, 2, QRect(580, 332, 300, 20));
    instr_lbl[1] = new ::instr_lbl(stim_disp1, 1, QRect(20, 332, 300, 20));
    instructions_lbl = new platform::label(this, {"instructions_lbl", QRect(20, 20, 944, 240), QStringLiteral("instructions will go here"),
                                                  0x000000, platform::align::left, true, true});
    // The longer instruction texts do not fit 944 x 240 at 25 points in any face.
    instructions_lbl->set_fit_text(true);
    // Styled after all children exist; Event_Open sets the fonts and white text on every caption
    // and on the instruction text.
    Button1_Open(*Button1);
    Event_Open();
}

void instruc_disp::Event_Open()
{
    platform::set_font_size(instructions_lbl, 25);
    instructions_lbl->set_text_colour(0xFFFFFF);
    for (auto* caption : instr_lbl)
        platform::set_font_size(caption, 12);
    for (auto* caption : instr_lbl)
        caption->set_text_colour(0xFFFFFF);
}

void instruc_disp::Button1_Open(platform::bevel_button& button)
{
    platform::set_font_size(&button, 16);
    platform::set_bold(&button, true);
}

void instruc_disp::Button1_Action()
{
    start& w = start_();
    w.PagePanel1->set_value(start::task_page);
    redraw_now();
    w.task_disp1->Button2->setVisible(true);
    w.task_disp1->instr_but->setVisible(true);
    // The live panel stays hidden until the 3-2-1 countdown reaches zero; countd_tmr_Action shows
    // it again.
    w.task_disp1->stim_disp1->setVisible(false);
    // The score display reads 0 before any block starts; Button2_Action resets it to 0 again.
    w.score_lbl->setText(QStringLiteral("0"));
}
