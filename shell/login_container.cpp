/*
 * Builds the login panel: an ID field, OK and cancel buttons and a prompt, with Tab moving from
 * the field to OK to cancel. OK refuses an empty ID or one that results_id_problem objects to,
 * shows the reason and puts focus back in the field. An accepted ID is stored in start together
 * with the first task's practice state, and the page panel moves to the instructions. Cancel runs
 * the final page's quit action.
 */
#include "shell/login_container.h"

#include "engine/results_file.h"
#include "platform/bevel_button.h"
#include "platform/label.h"
#include "platform/message_box.h"
#include "platform/page_panel.h"
#include "platform/quit.h"
#include "shell/start.h"

#include <QLineEdit>

#include <limits>

login_container::login_container(QWidget* parent, const QString& name, int left, int top)
    : platform::container(parent, name, QRect(left, top, 300, 155))
{
    textfield2 = new QLineEdit(this);
    textfield2->setObjectName(QStringLiteral("textfield2"));
    textfield2->setGeometry(20, 45, 260, 38);
    textfield2->setPlaceholderText(QStringLiteral("Identifikation eingeben"));
    textfield2->setMaxLength(std::numeric_limits<int>::max());  // an ID has no length limit
    textfield2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Only the base colour is changed to white beneath the black text; the rest of the field's
    // palette is kept.
    platform::set_text_colour(textfield2, 0x000000);
    {
        QPalette p = textfield2->palette();
        p.setColor(QPalette::Base, Qt::white);
        textfield2->setPalette(p);
    }

    button1 = new platform::bevel_button(this, QStringLiteral("button1"), QRect(160, 95, 120, 40), QStringLiteral("OK"));
    button1->action = [this] { button1_Action(); };
    button2 = new platform::bevel_button(this, QStringLiteral("button2"), QRect(20, 95, 120, 40), QStringLiteral("Abbrechen"));
    button2->action = [this] { button2_Action(); };
    Label1 = new platform::label(this, {"Label1", QRect(20, 13, 260, 20), QStringLiteral("Identifikation eingeben"), 0x000000,
                                        platform::align::left, true});

    // Tab reaches the buttons; a click on them leaves the typing where it is.
    button1->setFocusPolicy(Qt::TabFocus);
    button2->setFocusPolicy(Qt::TabFocus);
    // With TabFocus only, a click on a button does not take focus from the field, while Tab still
    // reaches both buttons in this order.
    setTabOrder(textfield2, button1);
    setTabOrder(button1, button2);

    textfield2_Open();
    button1_Open(*button1);
    button2_Open(*button2);
}

void login_container::textfield2_Open()
{
    platform::set_font_size(textfield2, 25);
    platform::set_bold(textfield2, false);
}

void login_container::button1_Open(platform::bevel_button& button)
{
    platform::set_font_size(&button, 20);
    platform::set_bold(&button, true);
}

void login_container::button2_Open(platform::bevel_button& button)
{
    // Cancel is styled exactly as OK.
    button1_Open(button);
}

void login_container::button1_Action()
{
    // Blanks are an ID like any other: only the empty text and control characters are refused.
    const QString problem = textfield2->text().isEmpty() ? QStringLiteral("Please enter an ID to continue")
                                                         : results_id_problem(textfield2->text());
    // An empty problem text means the ID is accepted; otherwise the text is shown as it is.
    if (!problem.isEmpty()) {
        platform::message_box(window(), problem);
        textfield2->setFocus(Qt::OtherFocusReason);  // so the ID can be typed straight away
        return;
    }
    start& w = start_();
    // The raw text, blanks included, becomes the ID used for the results.
    w.subid = textfield2->text();
    // Every session starts at cb 0, task 1 and test type dt; init_doubletrouble_prac then fills
    // the first practice block and the instructions page.
    w.cb = 0;
    w.whattask = 1;
    w.test_type = QStringLiteral("dt");
    w.init_doubletrouble_prac();
    w.PagePanel1->set_value(start::instructions_page);
    redraw_now();
}

void login_container::button2_Action()
{
    // Cancel leaves through the same path as the final page's OK button, quitting with status 0.
    start_().PushButton1_Action();
}
