#pragma once

#include <QString>

class QWidget;

// The application's error box: the error's message with the title of the program.
class ErrorBox
{
public:
    // The message as the box shows it: a full stop is added unless the message is empty or
    // already ends in "." or in a character that sorts below it.
    static QString textFor(const QString &message);

    // Shows the box modal to the whole program over `owner` (the active window) and waits for OK.
    static void show(const QString &caption, const QString &message, QWidget *owner);
};
