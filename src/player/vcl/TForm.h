#pragma once

#include <QMainWindow>

// A window of the program: the common look (navy client area, the program's font), the default
// button that Enter presses, and the close rule: the main form ends the program, any other hides.
class TForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm(QWidget *owner = nullptr);
    ~TForm() override;

    // Gives a part of the window that the system draws (menus, status bar) the system's colours and font.
    static void useSystemLook(QWidget *widget);

Q_SIGNALS:
    // The form has become the program's active form (focus came to it from none or another form).
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
};
