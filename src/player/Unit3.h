#pragma once

#include "TForm.h"

#include <memory>

namespace Ui {
class TForm3;
}
class TBrowseURL;
class TSendMail;

// The contact window: the two authors and their organisation, each with a button that starts an
// e-mail to them, the link to the program's website, and OK, which puts the window away.
class TForm3 : public TForm
{
    Q_OBJECT

public:
    explicit TForm3(QWidget *owner = nullptr);
    ~TForm3() override;

    void BitBtn1Click(QObject *Sender);

private:
    std::unique_ptr<Ui::TForm3> ui;
    TSendMail *SendMail1;
    TSendMail *SendMail2;
    TSendMail *SendMail3;
    TBrowseURL *BrowseURL1;
};

extern TForm3 *Form3;
