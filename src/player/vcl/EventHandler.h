#pragma once

#include "TApplication.h"

#include <QObject>

// Connects a signal of `sender` to an event handler of `form`, named after the component and the
// event (btnOtvorClick). The handler gets the sender; an error that escapes it reaches the
// application's error box.
template<class Sender, class Signal, class Form>
void connectEvent(Sender *sender, Signal signal, Form *form, void (Form::*handler)(QObject *))
{
    QObject::connect(sender, signal, form, [sender, form, handler] {
        TApplication::instance()->runCommand([=] { (form->*handler)(sender); });
    });
}
