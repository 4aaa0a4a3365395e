#pragma once

#include "vcl/TForm.h"

#include <memory>

namespace Ui {
class TForm1;
}
class TOpenDialog;

// The player window: the transport bar, the open command and the program's menus.
class TForm1 : public TForm
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *owner = nullptr);
    ~TForm1() override;

    void btnOtvorClick(QObject *Sender);
    void FormActivate(QObject *Sender);

private:
    void createStatusPanels();

    std::unique_ptr<Ui::TForm1> ui;
    TOpenDialog *DlgOpen;
};

extern TForm1 *Form1;
