#include "TForm.h"

#include "TApplication.h"
#include "TScreen.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

TForm::TForm(QWidget *owner)
    : QMainWindow(owner, Qt::Window)
{
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
    setPalette(look);
    setAutoFillBackground(true);

    QFont font;
    // Where the designed font is missing, Liberation Sans comes closest to its widths.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    setFont(font);

    TScreen::instance()->addForm(this);
}

TForm::~TForm()
{
    TScreen::instance()->removeForm(this);
}

void TForm::useSystemLook(QWidget *widget)
{
    // Marked as set in full, so that they do not inherit the form's own colours and font.
    QPalette palette = QApplication::palette(widget);
    palette.setResolveMask(~QPalette::ResolveMask(0));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    QFont font = QApplication::font(widget);
    font.setResolveMask(QFont::AllPropertiesResolved);
    widget->setFont(font);
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (TApplication::instance()->mainForm() == this)
        TApplication::instance()->terminate();
    QMainWindow::closeEvent(event);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Enter reaches the form when the focused control has no use for it: a focused button takes
    // it, otherwise the window's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        if (!focused) {
            const auto buttons = findChildren<QPushButton *>();
            for (QPushButton *button : buttons) {
                if (button->isDefault() && button->isEnabled() && button->isVisible())
                    focused = button;
            }
        }
        if (focused) {
            focused->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void TForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        TScreen::instance()->formActivated(this);
    QMainWindow::changeEvent(event);
}
