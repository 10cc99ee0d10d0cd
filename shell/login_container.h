/*
 * Declares the login panel's ID field, buttons and prompt as public members, together with the
 * open handlers the constructor calls and the action handlers the two buttons call.
 */
#pragma once

#include "platform/container.h"

class QLineEdit;
namespace platform {
class bevel_button;
class label;
}  // namespace platform

// The login page's panel: takes the participant ID.
class login_container : public platform::container {
public:
    login_container(QWidget* parent, const QString& name, int left, int top);

    QLineEdit* textfield2 = nullptr;
    platform::bevel_button* button1 = nullptr;
    platform::bevel_button* button2 = nullptr;
    platform::label* Label1 = nullptr;

    void textfield2_Open();
    void button1_Action();
    void button1_Open(platform::bevel_button& button);
    void button2_Action();
    void button2_Open(platform::bevel_button& button);
};
