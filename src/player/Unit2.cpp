#include "Unit2.h"
#include "ui_Unit2.h"

#include "ProgramInfo.h"
#include "ActionLink.h"
#include "EventHandler.h"
#include "TBrowseURL.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *owner)
    : TForm(owner)
    , ui(std::make_unique<Ui::TForm2>())
    , BrowseURL1(new TBrowseURL(this))
{
    ui->setupUi(this);
    move(225, 372);

    BrowseURL1->setObjectName(QStringLiteral("BrowseURL1"));
    BrowseURL1->setText(QStringLiteral("Pozri sa či sú nové verzie programu Zamrel player práve TU!"));
    BrowseURL1->setURL(ProgramInfo::website);
    linkAction(ui->Button2, BrowseURL1);

    // A white box whose selection stays as visible when the focus is elsewhere as it is with it.
    QPalette memoLook = ui->Memo1->palette();
    memoLook.setColor(QPalette::Base, Qt::white);
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        memoLook.setColor(QPalette::Inactive, role, memoLook.color(QPalette::Active, role));
    ui->Memo1->setPalette(memoLook);
    // The text box has the focus when the window is first shown; after that Qt gives a window
    // back the control that had the focus when it was put away.
    ui->Memo1->setFocus();

    connectEvent(ui->BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
}

TForm2::~TForm2() = default;

void TForm2::BitBtn1Click(QObject *)
{
    close();
}
