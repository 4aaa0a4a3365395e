#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QTimer>

// Answers every message box that comes up with its OK button and records what the user saw, so
// that a test can tell which boxes a command showed and how. It watches from the box's own event
// loop, which a modal box runs until it is answered.
class MessageBoxWatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality;
        // Where the box's client area was placed, and the screen it is on.
        QRect placed;
        QRect screen;
    };

    MessageBoxWatcher();

    QList<Box> boxes() const { return m_boxes; }

    // Whether the box's window, with the frame the window manager gives the program's windows, is
    // centred on its screen. The box's own frame is the window manager's to draw, some time after
    // the box is placed, so the frame of `framedWindow` stands for it.
    static bool isCentredOnScreen(const Box &box, const QWidget *framedWindow);

private:
    void look();

    QTimer m_poll;
    QList<Box> m_boxes;
};
