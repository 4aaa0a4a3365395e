#pragma once

#include "TForm.h"

#include <memory>

namespace Ui {
class TForm2;
}
class TBrowseURL;

// The program information window: a fixed text about the program, the link to the website where
// new versions are announced, and OK, which puts the window away.
class TForm2 : public TForm
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *owner = nullptr);
    ~TForm2() override;

    void BitBtn1Click(QObject *Sender);

private:
    std::unique_ptr<Ui::TForm2> ui;
    TBrowseURL *BrowseURL1;
};

extern TForm2 *Form2;
