#include "TScreen.h"

#include "TForm.h"

#include <QApplication>

TScreen *TScreen::instance()
{
    static QPointer<TScreen> screen;
    if (!screen)
        screen = new TScreen(QCoreApplication::instance());
    return screen;
}

TScreen::TScreen(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { focusChanged(now); });
}

void TScreen::addForm(TForm *form)
{
    m_forms.append(form);
}

void TScreen::removeForm(TForm *form)
{
    m_forms.removeOne(form);
}

void TScreen::formActivated(TForm *form)
{
    // Activation counts only when it moves between the program's forms: coming back from another
    // program, a dialog or a message box leaves the active form as it was.
    if (m_activeForm == form)
        return;
    m_activeForm = form;
    Q_EMIT form->activated();
}

void TScreen::focusChanged(QWidget *now)
{
    auto *form = now ? qobject_cast<TForm *>(now->window()) : nullptr;
    const int index = m_forms.indexOf(form);
    if (index > 0)
        m_forms.move(index, 0);
}

void TScreen::bringToFront(TForm *form)
{
    form->setVisible(true);
    form->raise();
    // Brought to the top, a window takes the focus, unless the user has minimised it: asking the
    // window manager to activate it would restore it.
    if (!form->isMinimized())
        form->activateWindow();
}
