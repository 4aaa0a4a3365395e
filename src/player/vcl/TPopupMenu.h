#pragma once

#include <QMenu>

// A context menu that controls share. A right click on a control that has it opens it under the
// mouse; the context-menu key or Shift+F10 opens it at the control's top-left corner.
class TPopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit TPopupMenu(QWidget *parent = nullptr);

    // Makes this the context menu of `control`.
    void attachTo(QWidget *control);
    // The context menu of `control`, if it has one.
    static TPopupMenu *of(const QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
